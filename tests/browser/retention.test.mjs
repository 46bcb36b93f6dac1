// Takes at the end of a session in a browser, where closing the tab is
// closing the window: with "keep recordings" off the tab's last moments
// delete the takes of the account's songs; another song's take stays. The
// tab runs no task after its last event, so nothing may wait for an answer.
// Signing out in the tab deletes them as well.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

const password = 'a long enough password';
const FOREIGN_SONG = 'song_of_someone_else';

/** Takes per song id, read the way any page script can. */
const takes = (page) =>
  page.evaluate(async () => {
    if (!(await indexedDB.databases()).some((d) => d.name === 'songloft-recordings')) return {};
    const db = await new Promise((res, rej) => {
      const o = indexedDB.open('songloft-recordings');
      o.onsuccess = () => res(o.result);
      o.onerror = () => rej(o.error);
    });
    const all = await new Promise((res) => {
      const g = db.transaction('recordings').objectStore('recordings').getAll();
      g.onsuccess = () => res(g.result);
    });
    db.close();
    const count = {};
    for (const t of all) count[t.songId] = (count[t.songId] ?? 0) + 1;
    return count;
  });

const addTakes = (page, ids) =>
  page.evaluate(async (ids) => {
    const db = await new Promise((res, rej) => {
      const o = indexedDB.open('songloft-recordings');
      o.onsuccess = () => res(o.result);
      o.onerror = () => rej(o.error);
    });
    const tx = db.transaction('recordings', 'readwrite');
    ids.forEach((songId, i) =>
      tx.objectStore('recordings').put({
        id: `rec_${Date.now()}_${i}`,
        songId,
        label: `hum ${i}`,
        blob: new Blob([new Uint8Array(64)], { type: 'audio/wav' }),
        duration: 1,
        createdAt: new Date().toISOString(),
      }),
    );
    await new Promise((res, rej) => {
      tx.oncomplete = res;
      tx.onerror = () => rej(tx.error);
    });
    db.close();
  }, ids);

const songId = (page, title) =>
  page.evaluate(async (title) => {
    const name = (await indexedDB.databases()).map((d) => d.name).find((n) => n?.startsWith('songloft-sync:'));
    const db = await new Promise((res) => {
      const o = indexedDB.open(name);
      o.onsuccess = () => res(o.result);
    });
    const rows = await new Promise((res) => {
      const g = db.transaction('songs').objectStore('songs').getAll();
      g.onsuccess = () => res(g.result);
    });
    db.close();
    return rows.find((r) => r.title === title)?.id;
  }, title);

async function writeSong(page, title) {
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').fill(title);
  await page.getByTestId('editor.lyrics').fill('a line to keep\n');
  await page.getByTestId('editor.save').click();
  await page.getByTestId('editor.save-status').filter({ hasText: 'Saved' }).waitFor();
  // The recorder's list makes the recordings database.
  await page.keyboard.press('Escape');
  await page.getByTestId('nav.recorder').click();
  await page.getByText(`Recordings — ${title}`).waitFor();
  await page.waitForFunction(async () => (await indexedDB.databases()).some((d) => d.name === 'songloft-recordings'));
}

test('closing the tab or signing out with the setting off deletes the account’s takes; with it on they stay', async () => {
  const email = uniqueEmail('retention');
  await stack.register(email, password);
  const context = await stack.browser.newContext();
  let page = await context.newPage();
  await stack.signIn(page, email, password, { remember: true });
  await writeSong(page, 'Night Bus');
  const mine = await songId(page, 'Night Bus');
  await addTakes(page, [mine, mine, FOREIGN_SONG]);

  // The default keeps them when the tab closes.
  await page.close({ runBeforeUnload: true });
  page = await context.newPage();
  await page.goto(stack.origin);
  await page.getByTestId('songs.list').waitFor();
  assert.deepEqual(await takes(page), { [mine]: 2, [FOREIGN_SONG]: 1 });

  await page.getByTestId('shell.settings.open').click();
  await page.getByTestId('settings.category.recording').click();
  const toggle = page.getByTestId('settings.row.recording.keepRecordingsAfterSession').getByRole('switch');
  await toggle.click();
  assert.equal(await toggle.getAttribute('aria-checked'), 'false');
  await page.getByTestId('settings.close').click();

  await page.close({ runBeforeUnload: true });
  page = await context.newPage();
  await page.goto(stack.origin);
  await page.getByTestId('songs.list').waitFor();
  assert.deepEqual(await takes(page), { [FOREIGN_SONG]: 1 });

  // Signing out ends the session too.
  await addTakes(page, [mine]);
  assert.deepEqual(await takes(page), { [mine]: 1, [FOREIGN_SONG]: 1 });
  await page.getByTestId('shell.sign-out').click();
  await page.getByTestId('account.sign-in').waitFor();
  assert.deepEqual(await takes(page), { [FOREIGN_SONG]: 1 });
  await context.close();
});
