// The core writing path against the real service: a draft becomes a song on
// its first save, autosave keeps it, Recently Deleted gives it back, edits made
// while the service is down reach it later, and leaving with a blank title asks.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStack } from './harness.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

const email = `writer${Date.now()}@example.test`;
const password = 'a long enough password';
const shots = process.env.SONGLOFT_SCREENSHOT_DIR;

const register = (address = email) => stack.register(address, password);
const signIn = (page, address = email) => stack.signIn(page, address, password, { remember: true });

function outboxCount(page) {
  return page.evaluate(async () => {
    const name = (await indexedDB.databases()).find((d) => d.name?.startsWith('songloft-sync:'))?.name;
    if (!name) return -1;
    return new Promise((resolve) => {
      const req = indexedDB.open(name);
      req.onsuccess = () => {
        const c = req.result.transaction('outbox').objectStore('outbox').count();
        c.onsuccess = () => {
          resolve(c.result);
          req.result.close();
        };
      };
      req.onerror = () => resolve(-1);
    });
  });
}

async function pollOutbox(page, done, what) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const count = await outboxCount(page);
    if (done(count)) return;
    if (Date.now() > deadline) throw new Error(`outbox ${what}: it holds ${count} entries`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Resolves once the account's outbox is empty: everything queued reached the service. */
const outboxDrained = (page) => pollOutbox(page, (n) => n === 0, 'never drained');

/** A change just made is queued first (the send waits out a short debounce), then sent. */
async function changeSent(page) {
  await pollOutbox(page, (n) => n > 0, 'never received the change');
  await outboxDrained(page);
}

const status = (page) => page.getByTestId('editor.save-status');
const toast = (page, text) => page.getByTestId('shell.toast').filter({ hasText: text });
const savedStatus = (page) =>
  page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 15_000 });
const card = (page, title) => page.getByTestId('songs.card').filter({ hasText: title });

test('write, autosave, delete and restore, offline edits, and the unsaved-changes guard', async () => {
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await register();
  const page = await context.newPage();
  await signIn(page);
  await page.getByText('Write your first lyric').waitFor();
  if (shots) await page.screenshot({ path: `${shots}/workspace-empty.png` });

  // A new song is a draft until its first save, which is explicit.
  await page.getByTestId('songs.new').click();
  assert.equal(await status(page).textContent(), 'New');
  await page.locator('#song-title-input').fill('Harbour Lights');
  await page.getByTestId('editor.lyrics').fill('[Verse 1]\nsalt on the window');
  assert.equal(await status(page).textContent(), 'New — unsaved');
  await page.waitForTimeout(6_000);
  assert.equal(await status(page).textContent(), 'New — unsaved', 'a draft is never autosaved');
  await page.getByTestId('editor.save').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved');
  assert.equal(await page.getByTestId('editor.save').textContent(), 'Save');

  // Autosave after the idle pause; a reload finds the song with its lyrics.
  // The first save added the final line feed.
  await page.getByTestId('editor.lyrics').press('Control+End');
  await page.getByTestId('editor.lyrics').pressSequentially('lights across the bay');
  assert.equal(await status(page).textContent(), 'Unsaved changes');
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 15_000 });
  if (shots) await page.screenshot({ path: `${shots}/workspace-editor.png` });
  await page.reload();
  await card(page, 'Harbour Lights').getByRole('button', { name: /Harbour Lights/ }).click();
  assert.equal(await page.getByTestId('editor.lyrics').inputValue(), '[Verse 1]\nsalt on the window\nlights across the bay\n');

  // Leaving with a blank title asks; "Enter title" keeps the edit and focuses the field.
  await page.locator('#song-title-input').fill('   ');
  await page.getByTestId('editor.back').click();
  const dialog = page.getByTestId('shell.unsaved');
  await dialog.getByRole('heading', { name: 'This song needs a title' }).waitFor();
  if (shots) await page.screenshot({ path: `${shots}/workspace-guard.png` });
  await dialog.getByRole('button', { name: 'Enter title' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'song-title-input');
  // With autosave on, leaving saves first.
  await page.locator('#song-title-input').fill('Harbour Lights (live)');
  await page.getByTestId('editor.back').click();
  await card(page, 'Harbour Lights (live)').waitFor();
  await outboxDrained(page);

  // Delete into Recently Deleted, then restore.
  await card(page, 'Harbour Lights (live)').getByTestId('songs.card.delete').click();
  await page.getByRole('heading', { name: 'Move to Recently Deleted?' }).waitFor();
  await page.getByTestId('dialog.confirm').click();
  await page.getByText('Write your first lyric').waitFor();
  await page.getByTestId('songs.trash.open').click();
  const item = page.getByTestId('trash.item').filter({ hasText: 'Harbour Lights (live)' });
  await item.waitFor();
  assert.match(await item.textContent(), /Deleted today · gone in 30 days/);
  await item.getByTestId('trash.item.restore').click();
  await page.getByText('Nothing here. Deleted songs and projects appear in this bin.').waitFor();
  await page.getByTestId('trash.back').click();
  await card(page, 'Harbour Lights (live)').waitFor({ timeout: 10_000 });

  // Offline: the edit is kept locally and waits; back online, it reaches the service.
  await stack.stopService();
  await card(page, 'Harbour Lights (live)').getByRole('button', { name: /Harbour Lights/ }).click();
  await page.getByTestId('editor.lyrics').press('Control+End');
  await page.getByTestId('editor.lyrics').pressSequentially('written offline');
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved · syncing…', null, { timeout: 15_000 });
  await toast(page, 'Song sync failed — changes will retry when back online').waitFor();
  await stack.startServiceAgain();
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  await outboxDrained(page);

  // A fresh device sees what the service holds.
  const other = await stack.browser.newContext();
  const second = await other.newPage();
  await signIn(second);
  await card(second, 'Harbour Lights (live)').getByRole('button', { name: /Harbour Lights/ }).click();
  assert.match(await second.getByTestId('editor.lyrics').inputValue(), /lights across the bay\nwritten offline\n$/);
  await other.close();
  await context.close();
});

test('two devices: a conflicting edit is reported, and a song deleted elsewhere leaves the editor', async () => {
  const address = `duo${Date.now()}@example.test`;
  const contextA = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await register(address);
  const a = await contextA.newPage();
  await signIn(a, address);
  await a.getByTestId('songs.new').click();
  await a.locator('#song-title-input').fill('Tide Table');
  await a.getByTestId('editor.lyrics').fill('low water at noon');
  await a.getByTestId('editor.save').click();
  await savedStatus(a);
  await outboxDrained(a);

  const contextB = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const b = await contextB.newPage();
  await signIn(b, address);
  await card(b, 'Tide Table').getByRole('button', { name: /Tide Table/ }).click();
  await b.getByTestId('editor.lyrics').press('Control+End');
  await b.getByTestId('editor.lyrics').pressSequentially('from the other desk');
  await b.getByTestId('editor.save').click();
  await savedStatus(b);
  await outboxDrained(b);

  // A still holds the older text; its save meets B's newer one on the service.
  await a.getByTestId('editor.lyrics').press('Control+End');
  await a.getByTestId('editor.lyrics').pressSequentially('high water at six');
  await a.getByTestId('editor.save').click();
  await toast(a, '"Tide Table" changed elsewhere — both edits were saved. Open Version History to compare.').waitFor({ timeout: 15_000 });

  // B deletes the song; A hears of it at its next pull (coming back online).
  await b.getByTestId('editor.back').click();
  await card(b, 'Tide Table').getByTestId('songs.card.delete').click();
  await b.getByTestId('dialog.confirm').click();
  await changeSent(b);
  await a.evaluate(() => window.dispatchEvent(new Event('online')));
  await toast(a, '"Tide Table" was deleted on another device.').waitFor({ timeout: 15_000 });
  await a.getByText('Write your first lyric').waitFor();
  await contextB.close();
  await contextA.close();
});

const callService = (...args) => stack.call(...args);

test('the song list can be narrowed to one project or to songs in none', async () => {
  const address = `scope${Date.now()}@example.test`;
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await register(address);
  const page = await context.newPage();
  await signIn(page, address);
  for (const title of ['Night Drive Intro', 'Loose Leaf']) {
    await page.getByTestId('songs.new').click();
    await page.locator('#song-title-input').fill(title);
    await page.getByTestId('editor.save').click();
    await savedStatus(page);
    await page.getByTestId('editor.back').click();
  }
  await outboxDrained(page);
  const picker = page.getByTestId('songs.scope');
  assert.equal(await picker.count(), 0, 'no picker without projects');

  const { token } = await callService(null, 'auth.login', { email: address, password });
  const songs = await callService(token, 'song.list', null, 'query');
  const intro = songs.find((s) => s.title === 'Night Drive Intro');
  const project = await callService(token, 'project.create', {
    name: 'Night Drive', type: 'album', cover: { kind: 'gradient', gradientFrom: '#ff5e62', gradientTo: '#5b2a86', angle: 135, glyph: '🌙' },
  });
  await callService(token, 'project.addSong', { projectId: project.id, songId: intro.id });

  await page.reload();
  await picker.waitFor();
  assert.deepEqual(await picker.getByRole('button').allTextContents(), ['All songs', 'Night Drive', 'Unfiled']);
  await picker.getByRole('button', { name: 'Night Drive' }).click();
  assert.deepEqual(await page.getByTestId('songs.card').locator('.song-card-title').allTextContents(), ['Night Drive Intro']);
  if (shots) await page.screenshot({ path: `${shots}/workspace-scope.png` });
  await picker.getByRole('button', { name: 'Unfiled' }).click();
  assert.deepEqual(await page.getByTestId('songs.card').locator('.song-card-title').allTextContents(), ['Loose Leaf']);

  // Once the project is gone, the picker leaves and every song shows.
  await callService(token, 'project.delete', { id: project.id });
  await page.reload();
  await card(page, 'Loose Leaf').waitFor();
  assert.equal(await page.getByTestId('songs.card').count(), 2);
  assert.equal(await picker.count(), 0);
  await context.close();
});
