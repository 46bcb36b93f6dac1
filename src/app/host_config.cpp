/*
 * Produces the security policy for the embedded page, checks a requested service origin and
 * renders the script that announces it. One accepted origin string is meant to feed both the
 * policy and the script, so the page is told about the same address it is allowed to contact.
 */
#include "app/host_config.h"

#include <utility>

namespace songloft {

std::string content_security_policy(BuildKind kind, const std::string& local_service) {
  // Development only widens script-src and connect-src; the other directives are the same in both
  // kinds.
  const bool dev = kind == BuildKind::Development;
  const std::vector<std::pair<const char*, std::string>> directives = {
      {"default-src", "'self'"},
      {"script-src", dev ? "'self' 'wasm-unsafe-eval' 'unsafe-inline' 'unsafe-eval'" : "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"media-src", "'self' blob:"},
      {"connect-src", "'self' https: " + local_service + (dev ? " http://127.0.0.1:5173 ws://127.0.0.1:5173" : "")},
      {"worker-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-ancestors", "'none'"},
      {"form-action", "'self'"},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

Result<std::string> loopback_service_origin(const std::string& text) {
  const auto refuse = [&] {
    return err(std::string(kTestServiceOriginVariable) + " must be http://127.0.0.1:{port} or http://localhost:{port}, not '" +
               text + "'");
  };
  std::string host;
  // The prefix keeps its trailing colon, so whatever follows it must be the port alone; a trailing
  // slash or path fails the digit test below.
  for (const char* h : {"http://127.0.0.1:", "http://localhost:"}) {
    if (text.rfind(h, 0) == 0) host = h;
  }
  if (host.empty()) return refuse();
  const std::string port = text.substr(host.size());
  // Limiting the text to five digits before the conversion means std::stoul cannot throw. "080" is
  // refused for its leading zero, and "65536" passes here but fails the range test.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || port[0] == '0')
    return refuse();
  if (std::stoul(port) > 65535) return refuse();
  return text;
}

std::string service_origin_script(const std::string& origin) {
  // The origin was checked to be plain characters, so it needs no escaping.
  return "Object.defineProperty(window, \"__songloftServiceOrigin\", { value: \"" + origin +
         "\", writable: false, configurable: false });";
}

}  // namespace songloft
