// The core writing path inside the real host, against the real service on a
// free port that the test binary is told about: the register link opens the browser; sign in,
// write a song, save it, autosave, reload, delete and restore it; and the
// window's close request offered to the page's unsaved-changes guard first.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const email = `desktop${Date.now()}@example.test`;
const password = "a long enough password";

// The user's default browser, as the desktop registers one: a desktop entry
// named the handler of web links in the user's mimeapps.list. This one writes
// down the addresses it was asked to open.
function installBrowser(p) {
  const apps = join(p.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(p.env.XDG_CONFIG_HOME, { recursive: true });
  const script = join(p.root, "browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(p.root, "opened.txt")}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, "test-browser.desktop"), `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(p.env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n");
}

const opened = () => (existsSync(join(profile.root, "opened.txt")) ? readFileSync(join(profile.root, "opened.txt"), "utf8").split("\n").filter(Boolean) : []);

let service, profile, driver, session;
before(async () => {
  service = await startAccountService({ email, password });
  profile = makeProfile();
  installBrowser(profile);
  driver = await Driver.start({ ...profile.env, SONGLOFT_TEST_SERVICE_ORIGIN: service.origin });
  session = await driver.newSession(TEST_BINARY);
});

after(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  profile?.dispose();
  await service?.stop();
});

const fill = (selector, value) => session.fill(selector, value);
const click = (selector) => session.click(selector);
const text = (id) => `document.querySelector('${byTestId(id)}')?.textContent`;

test("the register link opens the browser; write, autosave, reload, delete and restore a song; a close request asks before losing it", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  // A new user registers in the browser the sign-in screen opens.
  await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Register at')).click();`);
  for (const until = Date.now() + 10_000; opened().length === 0 && Date.now() < until; ) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(opened(), [`http://127.0.0.1:${service.port}/auth/register`]);

  await fill(byTestId("account.sign-in.email"), email);
  await fill(byTestId("account.sign-in.password"), password);
  await click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

  await click(byTestId("songs.new"));
  await session.waitFor(`${text("editor.save-status")} === 'New'`);
  await fill("#song-title-input", "Night Ferry");
  await fill(byTestId("editor.lyrics"), "[Verse 1]\nengines hum below the deck");
  await click(byTestId("editor.save"));
  await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);
  // The whole flow takes a second or two; the screenshot must wait for the
  // view to have painted what the page now holds.
  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const shot = await session.screenshot();
  mkdirSync(join(ROOT, "build/test-artifacts"), { recursive: true });
  writeFileSync(join(ROOT, "build/test-artifacts/desktop-workspace.png"), Buffer.from(shot, "base64"));

  // Autosave after the idle pause; a reload finds the song with its lyrics.
  await fill(byTestId("editor.lyrics"), "[Verse 1]\nengines hum below the deck\nharbour lights behind us\n");
  await session.waitFor(`${text("editor.save-status")} === 'Unsaved changes'`);
  await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);
  await session.execute("location.reload();");
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);
  const openCard = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Night Ferry'))`;
  await session.waitFor(openCard);
  await session.execute(`${openCard}.click();`);
  await session.waitFor(`document.querySelector('${byTestId("editor.lyrics")}')?.value === '[Verse 1]\\nengines hum below the deck\\nharbour lights behind us\\n'`);

  // Delete into Recently Deleted and restore it from there.
  await click(byTestId("editor.back"));
  await session.waitFor(openCard);
  await click(byTestId("songs.card.delete"));
  await session.waitFor(`${text("shell.delete-confirm")}?.includes('Move to Recently Deleted?')`);
  await click(byTestId("dialog.confirm"));
  await session.waitFor(`!(${openCard})`);
  await click(byTestId("songs.trash.open"));
  await session.waitFor(`document.querySelector('${byTestId("trash.item")}')?.textContent.includes('Night Ferry')`, 20_000);
  await click(byTestId("trash.item.restore"));
  await session.waitFor(`!document.querySelector('${byTestId("trash.item")}')`, 20_000);
  await click(byTestId("trash.back"));
  await session.waitFor(openCard, 20_000);
  await session.execute(`${openCard}.click();`);
  await session.waitFor(`document.querySelector('#song-title-input')?.value === 'Night Ferry'`);

  // A blank title cannot be saved: the close request is held and the guard asks.
  await fill("#song-title-input", "  ");
  assert.deepEqual(await session.invoke("window.request_close_for_tests", {}), { value: null });
  await session.waitFor(`${text("shell.unsaved")}?.includes('This song needs a title')`);
  await session.execute(`[...document.querySelectorAll('${byTestId("shell.unsaved")} button')].find((b) => b.textContent === 'Enter title').click();`);
  assert.equal(await session.execute("return document.activeElement.id"), "song-title-input");

  // Discarding lets the window close.
  await session.invoke("window.request_close_for_tests", {});
  await session.waitFor(`${text("shell.unsaved")}?.includes('This song needs a title')`);
  // The window may go away before the driver hears back from this click.
  await session
    .execute(`[...document.querySelectorAll('${byTestId("shell.unsaved")} button')].find((b) => b.textContent === 'Discard changes').click();`)
    .catch(() => {});
  const deadline = Date.now() + 10_000;
  let closed = false;
  while (!closed && Date.now() < deadline) {
    closed = await session.execute("return 1").then(() => false, () => true);
    if (!closed) await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(closed, "the window closed after the guard let it go");
});
