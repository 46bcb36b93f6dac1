// Takes at the end of a session in the real window. With "keep recordings"
// on (the default) they outlive closing the window; with it off, closing the
// window deletes the takes of every song of the account, a song made after
// the switch included, before the window goes: the next start finds none,
// while a take of a song that is not the account's stays.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { byTestId } from "./webdriver.mjs";
import { newSavedSong, openRecordTab, restartApp, signInIfAsked, startApp, stopApp } from "./appSteps.mjs";

const email = `retention${Date.now()}@example.test`;
const password = "a long enough password";
const FOREIGN_SONG = "song_of_someone_else";

const app = {};
let session;

before(async () => {
  await startApp(app, { email, password });
  ({ session } = app);
});

after(() => stopApp(app));

const q = (id) => `document.querySelector('${byTestId(id)}')`;
const newSong = (title) => newSavedSong(session, title, "a line to keep\n");

// The page's own databases, read and written the way any page script can.
const OPEN = `(name) => new Promise((resolve, reject) => {
  const o = indexedDB.open(name);
  o.onsuccess = () => resolve(o.result);
  o.onerror = () => reject(o.error);
})`;

/** Ids of the account's song rows, by title. */
async function songIds() {
  const r = await session.run(`async () => {
    const open = ${OPEN};
    const name = (await indexedDB.databases()).map((d) => d.name).find((n) => n.startsWith('songloft-sync:'));
    const db = await open(name);
    const rows = await new Promise((res) => { const g = db.transaction('songs').objectStore('songs').getAll(); g.onsuccess = () => res(g.result); });
    db.close();
    return Object.fromEntries(rows.map((s) => [s.title, s.id]));
  }`);
  assert.ok(r.value, JSON.stringify(r));
  return r.value;
}

/** Adds takes the way the recorder stores them, once the app has made its recordings database. */
async function addTakes(songIdList) {
  const r = await session.run(
    `async (ids) => {
      const open = ${OPEN};
      const db = await open('songloft-recordings');
      const tx = db.transaction('recordings', 'readwrite');
      ids.forEach((songId, i) => tx.objectStore('recordings').put({
        id: 'rec_' + Date.now() + '_' + i, songId, label: 'hum ' + i,
        blob: new Blob([new Uint8Array(64)], { type: 'audio/wav' }), duration: 1, createdAt: new Date().toISOString(),
      }));
      await new Promise((res, rej) => { tx.oncomplete = res; tx.onerror = () => rej(tx.error); });
      db.close();
    }`,
    [songIdList],
  );
  assert.ok(!r.error, JSON.stringify(r));
}

/** Number of takes per song id. */
async function takes() {
  const r = await session.run(`async () => {
    const open = ${OPEN};
    if (!(await indexedDB.databases()).some((d) => d.name === 'songloft-recordings')) return {};
    const db = await open('songloft-recordings');
    const all = await new Promise((res) => { const g = db.transaction('recordings').objectStore('recordings').getAll(); g.onsuccess = () => res(g.result); });
    db.close();
    const count = {};
    for (const t of all) count[t.songId] = (count[t.songId] ?? 0) + 1;
    return count;
  }`);
  assert.ok(r.value, JSON.stringify(r));
  return r.value;
}

/** The window's close button, through the host's own close path; then a fresh start of the app. */
async function closeAndStartAgain() {
  // The window may go away before the driver hears back.
  await session.invoke("window.request_close_for_tests", {}).catch(() => {});
  let closed = false;
  for (const until = Date.now() + 60_000; !closed && Date.now() < until; ) {
    closed = await session.execute("return 1").then(() => false, () => true);
    if (!closed) await sleep(200);
  }
  assert.ok(closed, "the window closed");
  session = await restartApp(app);
  await signInIfAsked(session, email, password);
}

/** The Record tab, once its list has made the recordings database the test writes into. */
async function openRecordTabAndStore() {
  await openRecordTab(session);
  for (const until = Date.now() + 20_000; Date.now() < until; await sleep(100)) {
    const names = await session.run("async () => (await indexedDB.databases()).map((d) => d.name)");
    if (names.value?.includes("songloft-recordings")) return;
  }
  assert.fail("the recordings database was never made");
}

test("closing the window keeps takes by default and deletes the account's takes once the user keeps none", async () => {
  await signInIfAsked(session, email, password);
  await newSong("Lantern Road");
  await openRecordTabAndStore();
  const { "Lantern Road": first } = await songIds();
  await addTakes([first, first, FOREIGN_SONG]);
  assert.deepEqual(await takes(), { [first]: 2, [FOREIGN_SONG]: 1 });

  // The default keeps them over a close and a new start.
  await closeAndStartAgain();
  assert.deepEqual(await takes(), { [first]: 2, [FOREIGN_SONG]: 1 });

  // The user turns the setting off.
  await session.click(byTestId("shell.settings.open"));
  await session.waitFor(q("settings.category.recording"), 30_000);
  await session.click(byTestId("settings.category.recording"));
  const toggle = `${q("settings.row.recording.keepRecordingsAfterSession")}?.querySelector('[role="switch"]')`;
  await session.waitFor(`${toggle}?.getAttribute('aria-checked') === 'true'`, 30_000);
  await session.execute(`${toggle}.click();`);
  await session.waitFor(`${toggle}.getAttribute('aria-checked') === 'false'`, 30_000);
  await session.click(byTestId("settings.close"));

  // A song made after the switch is covered too.
  await newSong("Second Harbour");
  const ids = await songIds();
  const second = ids["Second Harbour"];
  await addTakes([second]);
  assert.deepEqual(await takes(), { [first]: 2, [second]: 1, [FOREIGN_SONG]: 1 });

  await closeAndStartAgain();
  assert.deepEqual(await takes(), { [FOREIGN_SONG]: 1 });
  // The account's songs themselves are untouched.
  assert.deepEqual(Object.keys(await songIds()).sort(), ["Lantern Road", "Second Harbour"]);
});
