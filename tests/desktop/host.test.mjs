// The real desktop host, driven through WebKitWebDriver under a virtual
// display: embedded assets, the content security policy, the command bridge,
// per-user directories and storage that survives a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, RELEASE_BINARY, ROOT, TEST_BINARY, makeProfile } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
// The test binary's policy names the service origin it was started with.
const csp = (serviceOrigin) =>
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; " +
  `connect-src 'self' https: ${serviceOrigin}; worker-src 'self' blob:; object-src 'none'; ` +
  "base-uri 'self'; frame-ancestors 'none'; form-action 'self'";

describe("desktop host", () => {
  let profile, driver, session;

  before(async () => {
    profile = makeProfile();
    driver = await Driver.start(profile.env);
    session = await driver.newSession(TEST_BINARY);
    await session.waitFor("document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0");
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    profile?.dispose();
  });

  test("serves the interface from the embedded assets under the app scheme", async () => {
    const href = await session.execute("return location.href");
    assert.equal(href, "songloft://main/index.html");
    const text = await session.execute("return document.body.innerText");
    assert.match(text, /Songloft Zez/);
    // The service origin this run was started with reached the page before its scripts.
    assert.equal(await session.execute("return window.__songloftServiceOrigin"), driver.serviceOrigin);
    // Let the view paint what the page holds before taking its picture.
    await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const shot = await session.screenshot();
    mkdirSync(join(ROOT, "build/test-artifacts"), { recursive: true });
    writeFileSync(join(ROOT, "build/test-artifacts/desktop-main.png"), Buffer.from(shot, "base64"));
  });

  test("the page is told the desktop's interface font and draws the first screen in it", async () => {
    await session.waitFor(`document.querySelector('[data-testid="account.sign-in"]')`);
    const fonts = await session.execute(`return {
      system: getComputedStyle(document.documentElement).getPropertyValue("--system-font").trim(),
      signIn: getComputedStyle(document.querySelector('[data-testid="account.sign-in"]')).fontFamily,
    }`);
    const first = (list) => list.split(",")[0].trim().replace(/^"(.*)"$/, "$1");
    assert.match(fonts.system, /^"[^"]+"/, "GTK's font name reaches the page as a CSS family");
    assert.equal(first(fonts.signIn), first(fonts.system), `the sign-in screen's stack starts with it: ${fonts.signIn}`);
  });

  test("unknown paths answer with index.html and every response carries the policy", async () => {
    const r = await session.run(`async () => {
      const index = await fetch("/index.html");
      const deep = await fetch("/songs/123");
      const asset = await fetch("/favicon.svg");
      return {
        same: (await index.text()) === (await deep.text()),
        deepType: deep.headers.get("content-type"),
        policies: [index, deep, asset].map((x) => x.headers.get("content-security-policy")),
        assetType: asset.headers.get("content-type"),
      };
    }`);
    assert.deepEqual(r.value, {
      same: true,
      deepType: "text/html; charset=utf-8",
      policies: Array(3).fill(csp(driver.serviceOrigin)),
      assetType: "image/svg+xml",
    });

    await session.navigate("songloft://main/songs/123");
    await session.waitFor("document.getElementById('root')?.childElementCount > 0");
    assert.equal(await session.execute("return location.pathname"), "/songs/123");
  });

  test("the policy blocks inline scripts", async () => {
    const r = await session.run(`() => new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", (e) => resolve({ blocked: e.violatedDirective }), { once: true });
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.head.appendChild(s);
      setTimeout(() => resolve({ ran: window.__inlineRan === true }), 2000);
    })`);
    assert.match(r.value.blocked ?? "", /^script-src/);
  });

  test("commands resolve with JSON and reject with one error text", async () => {
    assert.deepEqual(await session.invoke("client_platform", {}), { value: "linux-x86_64" });

    // Key order is checked inside the page: WebDriver's own transport does not keep it.
    const devices = await session.run(
      "() => window.songloftHost.invoke('list_audio_devices', {}).then((v) => JSON.stringify(v))",
    );
    const list = JSON.parse(devices.value);
    assert.ok(Array.isArray(list), JSON.stringify(devices));
    for (const d of list) {
      assert.deepEqual(Object.keys(d), ["id", "name", "isDefault"]);
      assert.equal(d.id, d.name);
    }

    assert.deepEqual(await session.invoke("no_such_command", {}), {
      error: "Unknown command: no_such_command",
      type: "string",
    });
  });

  test("bad arguments reject with a clear text and the host keeps running", async () => {
    const cases = [
      ["client_platform", 5, "Invalid arguments for client_platform: expected one JSON object"],
      ["opener.open_url", { url: 5 }, "Invalid arguments for opener.open_url: `url` must be a string"],
      ["log.write", { level: "info" }, "Invalid arguments for log.write: `message` is missing"],
      ["log.write", { level: "loud", message: "x" }, "Invalid arguments for log.write: unknown level `loud`"],
      ["opener.open_url", { url: "file:///etc/passwd" }, "Failed to open file:///etc/passwd: only http, https and mailto links can be opened"],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await session.invoke(name, args), { error: text, type: "string" }, name);
    }
    assert.deepEqual(await session.invoke("client_platform", {}), { value: "linux-x86_64" });
  });

  test("events reach listeners and unlisten stops them", async () => {
    // log.write has no event of its own, so listen/unlisten is checked
    // through the dispatcher the host calls.
    const r = await session.run(`() => {
      const seen = [];
      const off = window.songloftHost.listen("download-progress", (p) => seen.push(p.downloaded));
      window.__songloftHostDispatch("download-progress", { model: "tiny", downloaded: 1, total: null });
      off();
      window.__songloftHostDispatch("download-progress", { model: "tiny", downloaded: 2, total: null });
      return seen;
    }`);
    assert.deepEqual(r.value, [1]);
  });

  test("logs and web storage live in the XDG directories under the app id", async () => {
    const log = join(profile.env.XDG_STATE_HOME, APP_ID, "logs", "songloft-pro.log");
    // Info records reach the file within about a second.
    let text = "";
    for (let i = 0; i < 50 && !/first render/.test(text); i++) {
      await new Promise((r) => setTimeout(r, 100));
      text = existsSync(log) ? readFileSync(log, "utf8") : "";
    }
    assert.match(text, /\[songloft_pro\]\[info\] Songloft Zez 0\.1\.5 starting on linux-x86_64/i);
    assert.match(text, /\[shell\] first render after \d+ ms/);
    assert.ok(existsSync(join(profile.env.XDG_DATA_HOME, APP_ID, "webview")));
  });
});

describe("web storage across restarts", () => {
  test("IndexedDB and local storage survive closing and reopening the app", async () => {
    const profile = makeProfile();
    const driver = await Driver.start(profile.env);
    try {
      let session = await driver.newSession(TEST_BINARY);
      await session.waitFor("document.readyState === 'complete'");
      const wrote = await session.run(`() => new Promise((resolve, reject) => {
        localStorage.setItem("songloft_probe", "kept");
        const open = indexedDB.open("probe", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("songs");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction("songs", "readwrite");
          tx.objectStore("songs").put({ title: "Night Drive" }, "s1");
          tx.oncomplete = () => { open.result.close(); resolve(true); };
          tx.onerror = () => reject(tx.error);
        };
      })`);
      assert.deepEqual(wrote, { value: true });
      await session.close();

      session = await driver.newSession(TEST_BINARY);
      await session.waitFor("document.readyState === 'complete'");
      const read = await session.run(`() => new Promise((resolve, reject) => {
        const local = localStorage.getItem("songloft_probe");
        const open = indexedDB.open("probe", 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction("songs").objectStore("songs").get("s1");
          get.onsuccess = () => resolve({ local, song: get.result });
          get.onerror = () => reject(get.error);
        };
      })`);
      assert.deepEqual(read, { value: { local: "kept", song: { title: "Night Drive" } } });
      await session.close();
    } finally {
      await driver.stop();
      profile.dispose();
    }
  });
});

describe("release build", () => {
  test("cannot be taken over by a WebDriver client", async () => {
    const profile = makeProfile();
    const driver = await Driver.start(profile.env);
    try {
      await assert.rejects(driver.newSession(RELEASE_BINARY, 15_000));
    } finally {
      await driver.stop();
      profile.dispose();
    }
  });
});
