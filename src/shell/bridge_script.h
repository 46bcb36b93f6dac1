#pragma once
// Injected into the page before any of its own scripts: the page-side half of
// the command and event bridge, exposed as window.songloftHost.
namespace shell {

inline constexpr const char* kBridgeHandlerName = "songloftHost";

// Replaced by a secret made for each run. The bridge is injected only into our
// own pages, but the message handler is visible to every page of the views
// that share it (the authorization pop-up browses a provider's pages), so a
// command counts only when it carries the secret those pages never see.
inline constexpr const char* kBridgeSecretPlaceholder = "__SONGLOFT_BRIDGE_SECRET__";

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.songloftHost) return;
  const channel = window.webkit.messageHandlers.songloftHost;
  const listeners = new Map();
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(name), args: args === undefined || args === null ? {} : args, key: "__SONGLOFT_BRIDGE_SECRET__" });
    } catch (e) {
      return Promise.reject("Invalid arguments for " + String(name) + ": " + String(e && e.message || e));
    }
    return channel.postMessage(message).then((raw) => {
      const answer = JSON.parse(raw);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  const listen = (event, callback) => {
    const name = String(event);
    if (typeof callback !== "function") throw new TypeError("listen needs a callback");
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = { callback };
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry.callback(payload); } catch (e) { console.error("[host] listener for " + event + " failed", e); }
    }
  };
  Object.defineProperty(window, "songloftHost", {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, "__songloftHostDispatch", { value: dispatch, writable: false, configurable: false });
})();)JS";

}  // namespace shell
