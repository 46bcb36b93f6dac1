// The local folder provider in the real host: "Browse…" asks the host's folder
// picker (answered here through the test build's dialog seam), the chosen path
// becomes the backup folder, and a saved change to a song arrives there as a
// song file written by the real service. And the authorization pop-up the
// storage providers need: a second window of the host that browses the
// provider's page, comes back to our own callback page and hands the code to
// the app's window.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";
import { startCloudProviders } from "../fakes/cloud-providers.mjs";

const email = `backup${Date.now()}@example.test`;
const password = "a long enough password";

let service, profile, driver, session, backupRoot, chosen;
before(async () => {
  backupRoot = mkdtempSync(join(tmpdir(), "songloft-desktop-backups-"));
  chosen = join(backupRoot, "Writer Songs");
  mkdirSync(chosen);
  // The service runs on this machine, so "a folder on this computer" is one it may write inside its backup root.
  process.env.SONGLOFT_BACKUP_ROOT = backupRoot;
  service = await startAccountService({ email, password });
  profile = makeProfile();
  driver = await Driver.start({ ...profile.env, SONGLOFT_TEST_SERVICE_ORIGIN: service.origin, SONGLOFT_TEST_FOLDER_PATH: chosen });
  session = await driver.newSession(TEST_BINARY);
});

after(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  profile?.dispose();
  await service?.stop();
  if (backupRoot) rmSync(backupRoot, { recursive: true, force: true });
});

const click = (selector) => session.click(selector);
const fill = (selector, value) => session.fill(selector, value);
const text = (id) => `document.querySelector('${byTestId(id)}')?.textContent`;
const storedSync = () =>
  session.execute("return JSON.parse(localStorage.getItem(Object.keys(localStorage).find((k) => k.startsWith('songloft_preferences:')))).sync");

/** Picks an option by its text the way a user's choice reaches React. */
function choose(selector, optionText) {
  return session.run(
    `async (selector, optionText) => {
      const select = document.querySelector(selector);
      const option = [...select.options].find((o) => o.textContent === optionText);
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, option.value);
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }`,
    [selector, optionText],
  );
}

const backups = () => (existsSync(chosen) ? readdirSync(chosen).filter((n) => n.endsWith(".spro")) : []);

test("the local folder: Browse… takes the folder picker's answer, and a saved change is backed up into it", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  await fill(byTestId("account.sign-in.email"), email);
  await fill(byTestId("account.sign-in.password"), password);
  await click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

  await click(byTestId("shell.settings.open"));
  await session.waitFor(`document.querySelector('${byTestId("settings.category.sync")}')`);
  await click(byTestId("settings.category.sync"));
  await session.waitFor(`document.querySelector('${byTestId("backup.provider")}')?.value === 'local'`);
  // Inside the host the button is live and asks the host's picker.
  assert.equal(await session.execute(`return document.querySelector('${byTestId("backup.browse")}').disabled`), false);
  await click(byTestId("backup.browse"));
  await session.waitFor(`document.querySelector('${byTestId("backup.local-path")}')?.value === ${JSON.stringify(chosen)}`);
  assert.equal((await storedSync()).backupLocationPath, chosen);
  await choose(`${byTestId("settings.row.sync.backupFrequency")} select`, "On save");
  await session.waitFor(`document.querySelector('${byTestId("settings.row.sync.backupFrequency")} select').selectedOptions[0].textContent === 'On save'`);
  assert.equal((await storedSync()).backupFrequency, "on-save");
  await click(byTestId("settings.close"));

  // The first save makes the song; the change after it is what gets backed up, five seconds later.
  await click(byTestId("songs.new"));
  await session.waitFor(`${text("editor.save-status")} === 'New'`);
  await fill("#song-title-input", "Lamp Post");
  await fill(byTestId("editor.lyrics"), "a light left on");
  await click(byTestId("editor.save"));
  await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);
  await fill(byTestId("editor.lyrics"), "a light left on\nfor someone late");
  await click(byTestId("editor.save"));
  await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);
  for (const until = Date.now() + 20_000; backups().length === 0 && Date.now() < until; ) await new Promise((r) => setTimeout(r, 200));
  const files = backups();
  assert.equal(files.length, 1, `one backup in ${chosen}: ${files.join(", ")}`);
  const file = JSON.parse(readFileSync(join(chosen, files[0]), "utf8"));
  assert.equal(file.song.title, "Lamp Post");
  assert.equal(file.song.lyrics.trim(), "a light left on\nfor someone late");
});

/**
 * Opens the pop-up from a real click (a page may open a window only then) at
 * `url` (with {redirect} standing for our callback page) and reports what the
 * app's window heard back and whether the pop-up closed.
 */
async function probePopup(url) {
  await session.run(
    `async (template) => {
      const button = document.createElement("button");
      button.id = "oauth-probe";
      button.textContent = "Connect";
      button.style.cssText = "position:fixed;top:0;left:0;z-index:99999";
      button.addEventListener("click", async () => {
        const url = template.replace("{redirect}", encodeURIComponent(location.origin + "/oauth-callback.html"));
        const heard = [];
        const channel = new BroadcastChannel("songloft_oauth");
        channel.onmessage = (e) => heard.push({ via: "channel", data: e.data });
        const onMessage = (e) => e.data && e.data.type === "SONGLOFT_OAUTH_CODE" && heard.push({ via: "opener", origin: e.origin, data: e.data });
        window.addEventListener("message", onMessage);
        const popup = window.open("about:blank", "songloft_oauth", "width=540,height=660,popup,toolbar=no,menubar=no,scrollbars=yes");
        if (!popup) {
          window.__probe = { opened: false };
          return;
        }
        popup.location.href = url;
        const start = Date.now();
        while (heard.length < 2 && Date.now() - start < 15000) await new Promise((r) => setTimeout(r, 100));
        const openAfterMessage = !popup.closed;
        while (!popup.closed && Date.now() - start < 20000) await new Promise((r) => setTimeout(r, 100));
        if (!popup.closed) popup.close();
        window.removeEventListener("message", onMessage);
        channel.close();
        button.remove();
        window.__probe = { opened: true, heard, openAfterMessage, closed: popup.closed, origin: location.origin };
      });
      document.body.append(button);
    }`,
    [url],
  );
  const found = await session.cmd("POST", "/element", { using: "css selector", value: "#oauth-probe" });
  await session.cmd("POST", `/element/${Object.values(found)[0]}/click`, {});
  await session.waitFor("window.__probe", 30_000);
  const result = await session.execute("const p = window.__probe; window.__probe = undefined; return p;");
  assert.equal(result.opened, true, "the host opens the pop-up");
  return result;
}

test("the authorization pop-up is a window of the host: the provider's page sends it back to our callback page, which hands the code to the app and closes", async () => {
  const fakes = await startCloudProviders();
  try {
    const query = "client_id=test-dropbox-client&redirect_uri={redirect}&response_type=code&state=st8-desktop&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256";
    const { heard, openAfterMessage, closed, origin } = await probePopup(`${fakes.dropbox.authorizeUrl}?${query}`);
    assert.equal(fakes.dropbox.authorizeRequests.length, 1, "the pop-up loaded the provider's page");
    const ways = Object.fromEntries(heard.map((h) => [h.via, h]));
    assert.deepEqual(Object.keys(ways).sort(), ["channel", "opener"]);
    assert.equal(ways.opener.origin, origin);
    for (const h of heard) {
      assert.equal(h.data.type, "SONGLOFT_OAUTH_CODE");
      assert.equal(h.data.state, "st8-desktop");
      assert.match(h.data.code, /^[A-Za-z0-9_-]{10,}$/);
      assert.equal(h.data.error, null);
    }
    // "Connected!" stays up a moment, then the page closes its window, which the app sees.
    assert.equal(openAfterMessage, true);
    assert.equal(closed, true);
  } finally {
    await fakes.close();
  }
});

test("a provider's page in the pop-up cannot run the host's commands", async () => {
  // A page of another origin tries the command bridge and reports what it got through the callback's error.
  const page = `<!doctype html><script>
    const q = new URLSearchParams(location.search);
    const report = (text) => { location.href = q.get("redirect") + "?state=s&error=" + encodeURIComponent(text); };
    const script = window.songloftHost ? " with the bridge script" : "";
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.songloftHost;
    if (!handler) report("no handler" + script);
    else handler.postMessage(JSON.stringify({ cmd: "get_hardware_info", args: {} })).then((r) => report("answered " + r + script), (e) => report("failed " + e + script));
  </script>`;
  const server = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(page);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  try {
    const { heard } = await probePopup(`http://127.0.0.1:${server.address().port}/authorize?redirect={redirect}`);
    const report = heard.find((h) => h.via === "channel")?.data.error ?? "";
    assert.doesNotMatch(report, /cpuCores/, `the page got hardware details: ${report}`);
    assert.doesNotMatch(report, /with the bridge script/);
    assert.match(report, /^(no handler|answered \{"ok":false)/, report);
  } finally {
    await new Promise((r) => server.close(r));
  }
});
