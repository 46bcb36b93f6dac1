// The local folder provider in the real host: "Browse…" asks the host's folder
// picker (answered here through the test build's dialog seam), the chosen path
// becomes the backup folder, and a saved change to a song arrives there as a
// song file written by the real service.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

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
