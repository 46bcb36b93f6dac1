// Projects against the real service: an album is created and filled, its songs
// reordered by pointer and by keyboard, a pinned take changes the totals, a new
// song is written inside it, and the service's refusals (a taken name, an edit
// made on another device) reach the writer in plain words with nothing lost.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = process.env.SONGLOFT_SCREENSHOT_DIR ?? path.join(ROOT, 'build/test-artifacts/versions');
const password = 'a long enough password';

let stack;
before(async () => {
  stack = await startStack();
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
});

const words = (n, word) => `${Array.from({ length: n }, () => word).join(' ')}\n`;
const titles = (page) => page.getByTestId('project.track.title').allTextContents();
const handle = (page, title) => page.getByRole('button', { name: new RegExp(`^Reorder ${title} \\(position`) });
const status = (page) => page.getByTestId('project.reorder-status');

async function serviceOrder(token, projectId) {
  const p = await stack.call(token, 'project.getById', { id: projectId }, 'query');
  return p.songs.map((s) => s.song.title);
}

/** Reads until `done` holds (or 15 s pass) and returns the last reading. */
async function eventually(read, done) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const value = await read();
    if (done(value) || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function waitForServiceOrder(token, projectId, expected) {
  const order = await eventually(() => serviceOrder(token, projectId), (o) => JSON.stringify(o) === JSON.stringify(expected));
  assert.deepEqual(order, expected);
}

test('an album: songs added, reordered by drag and by keyboard, a pinned take in the totals, a new song inside it', async () => {
  const email = uniqueEmail('albums');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Alpha', lyrics: words(10, 'alpha') });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Beta', lyrics: words(20, 'beta') });
  const gammaId = `song_${crypto.randomUUID()}`;
  await stack.call(token, 'song.create', { id: gammaId, title: 'Gamma', lyrics: words(5, 'gamma') });
  await stack.call(token, 'song.update', { id: gammaId, data: { lyrics: words(30, 'gamma') }, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 } });

  const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);

  await page.getByTestId('nav.projects').click();
  await page.getByText('Group your songs into albums, books, or setlists').waitFor();
  await page.getByTestId('projects.new').click();
  await page.getByTestId('project.dialog.name').fill('Night Album');
  await page.getByTestId('project.dialog.target').fill('12');
  await page.screenshot({ path: path.join(SHOTS, 'project-dialog-dark.png') });
  await page.getByTestId('project.dialog.submit').click();
  await page.getByTestId('project.workspace').waitFor();
  assert.equal(await page.getByTestId('project.name').textContent(), 'Night Album');
  const [project] = await stack.call(token, 'project.list', null, 'query');
  assert.equal(project.targetCount, 12);
  assert.equal(project.cover.kind, 'gradient');

  await page.getByTestId('project.workspace.add').click();
  const add = page.getByTestId('project.add-songs');
  for (const t of ['Alpha', 'Beta', 'Gamma']) await add.getByLabel(t).check();
  await add.getByTestId('project.add-songs.confirm').click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="project.track"]').length === 3);
  assert.deepEqual(await titles(page), ['Alpha', 'Beta', 'Gamma']);
  assert.equal(await page.getByTestId('project.total-words').textContent(), '60');
  await page.getByRole('progressbar', { name: 'Progress: 3 of 12 tracks' }).waitFor();

  // Drag Alpha by its handle onto Gamma's row.
  const from = await handle(page, 'Alpha').boundingBox();
  const to = await page.getByTestId('project.track').nth(2).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
  assert.deepEqual(await titles(page), ['Beta', 'Gamma', 'Alpha']);
  await waitForServiceOrder(token, project.id, ['Beta', 'Gamma', 'Alpha']);

  // The keyboard: grab Alpha, carry it to the top, drop it.
  await handle(page, 'Alpha').focus();
  await page.keyboard.press('Space');
  assert.equal(await status(page).textContent(), 'Grabbed Alpha. Use arrow keys to move, space to drop, escape to cancel.');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await status(page).textContent(), 'Moved to position 1 of 3.');
  await page.keyboard.press('ArrowUp');
  assert.equal(await status(page).textContent(), 'Moved to position 1 of 3.', 'nothing moves past the top');
  await page.keyboard.press('Space');
  assert.equal(await status(page).textContent(), 'Dropped at position 1.');
  await waitForServiceOrder(token, project.id, ['Alpha', 'Beta', 'Gamma']);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="project.track.title"]')[0]?.textContent === 'Alpha');

  // Escape after two moves puts back the order the service holds, and sends nothing.
  await handle(page, 'Alpha').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await titles(page), ['Beta', 'Gamma', 'Alpha']);
  await page.keyboard.press('Escape');
  assert.equal(await status(page).textContent(), 'Reorder cancelled.');
  assert.deepEqual(await titles(page), ['Alpha', 'Beta', 'Gamma']);
  assert.deepEqual(await serviceOrder(token, project.id), ['Alpha', 'Beta', 'Gamma']);

  // Pin Gamma's first take: the totals count its 5 words instead of today's 30.
  await page.getByRole('button', { name: 'Pin a version of Gamma for this project' }).click();
  const pin = page.getByTestId('project.pin-dialog');
  await pin.getByRole('heading', { name: 'Pin version — Gamma' }).waitFor();
  assert.equal(await pin.getByTestId('project.pin-dialog.confirm').isDisabled(), true, 'the current choice (no pin) cannot be confirmed again');
  await pin.getByTestId('project.pin-dialog.version').filter({ hasText: 'Version 1' }).click();
  assert.equal(await pin.getByTestId('project.pin-dialog.confirm').textContent(), 'Pin version');
  await pin.getByTestId('project.pin-dialog.confirm').click();
  await page.getByTestId('project.track.pinned').getByText('v1').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="project.total-words"]')?.textContent === '35');
  await page.screenshot({ path: path.join(SHOTS, 'project-workspace-dark.png') });

  // The song's own Version History pins a take too: Gamma's newest, in place of the first.
  await page.getByRole('button', { name: 'Open Gamma in editor' }).click();
  await page.getByTestId('editor.back').getByText('Night Album').waitFor();
  await page.locator('#panel-tab-versions').click();
  const version = (n) => page.locator(`[data-testid="editor.versions.row"][data-version="${n}"]`);
  await version(1).getByTitle('Pinned in Night Album').waitFor();
  await version(2).click();
  await page.getByTestId('editor.versions.pin').click();
  const item = page.getByRole('menuitemcheckbox', { name: 'Night Album' });
  assert.equal(await item.getAttribute('aria-checked'), 'false');
  await item.click();
  await version(2).getByTitle('Pinned in Night Album').waitFor();
  assert.equal(await version(1).getByTitle('Pinned in Night Album').count(), 0);
  await page.getByTestId('editor.back').click();
  await page.getByTestId('project.track.pinned').getByText('v2').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="project.total-words"]')?.textContent === '60');

  // A new song written inside the project opens with the project to go back to.
  await page.getByTestId('project.workspace.new-song').click();
  await page.getByTestId('project.new-song.title').fill('Encore');
  await page.getByTestId('project.new-song.create').click();
  await page.getByTestId('editor.back').getByText('Night Album').waitFor();
  await page.getByTestId('editor.projects.chip').filter({ hasText: 'Night Album' }).waitFor();
  // The strip adds the song to a new album named on the spot.
  await page.getByTestId('editor.projects.add').click();
  await page.getByTestId('editor.projects.search').fill('Demos');
  await page.getByTestId('editor.projects.create').click();
  await page.getByTestId('editor.projects.chip').filter({ hasText: 'Demos' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('editor.back').click();
  await page.getByTestId('project.workspace').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="project.track"]').length === 4);
  assert.deepEqual(await titles(page), ['Alpha', 'Beta', 'Gamma', 'Encore']);

  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'light' } });
  await page.reload();
  await page.getByTestId('nav.projects').click();
  await page.getByTestId('projects.card').filter({ hasText: 'Night Album' }).click();
  await page.waitForFunction(() => document.querySelector('.workspace')?.getAttribute('data-theme') === 'light', null, { timeout: 20_000 });
  await page.getByTestId('project.track.pinned').waitFor();
  await page.screenshot({ path: path.join(SHOTS, 'project-workspace-light.png') });
  await page.getByTestId('project.back').click();
  await page.getByTestId('projects.card').nth(1).waitFor();
  await page.screenshot({ path: path.join(SHOTS, 'project-gallery-light.png') });
  await context.close();
});

test('a taken name and an edit made on another device are refused in plain words, keeping what was typed', async () => {
  const email = uniqueEmail('conflicts');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  const project = await stack.call(token, 'project.create', { name: 'Setlist Spring', type: 'setlist' });

  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await page.getByTestId('nav.projects').click();

  const dialog = page.getByTestId('project.dialog');
  const error = page.getByTestId('project.dialog.error');
  await page.getByTestId('projects.new').click();
  await page.getByTestId('project.dialog.name').fill('setlist spring');
  await page.getByTestId('project.dialog.submit').click();
  assert.equal(await error.textContent(), 'A project with that name already exists.');
  assert.equal(await page.getByTestId('project.dialog.name').inputValue(), 'setlist spring');
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // Open the project, start editing, and meanwhile another device edits it.
  await page.getByTestId('projects.card').filter({ hasText: 'Setlist Spring' }).click();
  await page.getByTestId('project.edit').click();
  await dialog.getByLabel('Description').fill('Songs for the spring tour');
  await stack.call(token, 'project.update', { id: project.id, baseUpdatedAt: project.updatedAt, data: { description: 'From the phone' } });
  await page.getByTestId('project.dialog.submit').click();
  assert.equal(await error.textContent(), 'This project was updated elsewhere — reopen it to see the latest changes before editing again.');
  assert.equal(await dialog.getByLabel('Description').inputValue(), 'Songs for the spring tour', 'the typed text stays for the writer to keep');
  const stored = await stack.call(token, 'project.getById', { id: project.id }, 'query');
  assert.equal(stored.description, 'From the phone', 'the other device’s edit is not overwritten');

  // Reopened, the dialog starts from the latest details and saves.
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('From the phone').waitFor();
  await page.getByTestId('project.edit').click();
  await dialog.getByLabel('Description').fill('Songs for the spring tour');
  await page.getByTestId('project.dialog.submit').click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByText('Songs for the spring tour').waitFor();
  // A setlist shows its runtime; the count reads in its own noun.
  await page.getByText('Est. runtime').waitFor();
  assert.match(await page.locator('.project-hero').textContent(), /Setlist · 0 songs/);

  // A cover chosen while another device edits the project is not saved over that edit.
  const before = await stack.call(token, 'project.getById', { id: project.id }, 'query');
  await page.getByRole('button', { name: 'Edit cover' }).click();
  await stack.call(token, 'project.update', { id: project.id, baseUpdatedAt: before.updatedAt, data: { targetCount: 20 } });
  await page.getByRole('button', { name: 'Palette 2' }).click();
  await page.screenshot({ path: path.join(SHOTS, 'cover-editor-dark.png') });
  await page.getByTestId('project.cover-editor').getByRole('button', { name: 'Done' }).click();
  await page.getByTestId('shell.toast').getByText('This project changed elsewhere — the cover change was not saved.').waitFor();
  const after = await stack.call(token, 'project.getById', { id: project.id }, 'query');
  assert.deepEqual([after.cover, after.targetCount], [before.cover, 20]);
  // Chosen again from the latest state, the cover is saved.
  await page.getByRole('button', { name: 'Edit cover' }).click();
  await page.getByRole('button', { name: 'Palette 3' }).click();
  // Each choice builds on the one before: the glyph goes on once the palette shows as chosen.
  await page.locator('[aria-label="Palette 3"][aria-pressed="true"]').waitFor();
  await page.getByRole('button', { name: '🌊' }).click();
  await page.locator('.cover-glyph[aria-pressed="true"]', { hasText: '🌊' }).waitFor();
  await page.getByTestId('project.cover-editor').getByRole('button', { name: 'Done' }).click();
  const saved = await eventually(
    async () => (await stack.call(token, 'project.getById', { id: project.id }, 'query')).cover,
    (cover) => cover?.glyph === '🌊',
  );
  assert.deepEqual(saved, { kind: 'gradient', gradientFrom: '#1d9e75', gradientTo: '#0f6e56', angle: 150, glyph: '🌊' });

  // A song opened from a project that is deleted meanwhile goes back to Your Songs.
  const songId = `song_${crypto.randomUUID()}`;
  await stack.call(token, 'song.create', { id: songId, title: 'Lone Song', lyrics: 'one line\n', projectId: project.id });
  await page.reload();
  await page.getByTestId('nav.projects').click();
  await page.getByTestId('projects.card').filter({ hasText: 'Setlist Spring' }).click();
  await page.getByRole('button', { name: 'Open Lone Song in editor' }).click();
  await page.getByTestId('editor.back').getByText('Setlist Spring').waitFor();
  await stack.call(token, 'project.delete', { id: project.id });
  await page.getByTestId('editor.back').click();
  await page.getByTestId('songs.list').waitFor();

  // Deleting from the workspace moves a project to Recently Deleted and leaves its songs alone.
  const keepers = await stack.call(token, 'project.create', { name: 'Keepers', type: 'book' });
  await stack.call(token, 'project.addSong', { projectId: keepers.id, songId });
  await page.getByTestId('nav.projects').click();
  await page.getByTestId('projects.card').filter({ hasText: 'Keepers' }).click();
  await page.getByTestId('project.dashboard').getByText('Chapters').waitFor();
  await page.getByTestId('project.delete').click();
  const confirm = page.getByTestId('project.delete-confirm');
  await confirm.getByText('Move “Keepers” to Recently Deleted? Your songs are not deleted — they stay in your library.').waitFor();
  await confirm.getByRole('button', { name: 'Move to Trash' }).click();
  await page.getByText('Group your songs into albums, books, or setlists').waitFor();
  const trash = await stack.call(token, 'trash.list', null, 'query');
  assert.deepEqual(trash.items.filter((i) => i.type === 'project').map((i) => i.name).sort(), ['Keepers', 'Setlist Spring']);
  assert.equal((await stack.call(token, 'song.get', { id: songId }, 'query')).title, 'Lone Song');
  await context.close();
});

test('without the service, projects and versions say they need it, and come back with it', async () => {
  const email = uniqueEmail('offline');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Signal Lost', lyrics: 'static on the line\n' });
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await stack.stopService();
  try {
    await page.getByTestId('nav.projects').click();
    const unreachable = 'Unable to reach the server. Please check your internet connection and try again.';
    await page.getByText(unreachable).waitFor({ timeout: 30_000 });
    await page.getByText('Projects are kept on the service; your songs stay available here meanwhile.').waitFor();

    // The song itself stays open for writing; only its history waits for the service.
    await page.getByTestId('nav.songs').click();
    await page.getByTestId('songs.card').filter({ hasText: 'Signal Lost' }).getByRole('button', { name: /Signal Lost/ }).click();
    await page.locator('#panel-tab-versions').click();
    await page.getByTestId('editor.versions').getByText(unreachable).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByTestId('editor.lyrics').inputValue(), 'static on the line\n');
  } finally {
    await stack.startServiceAgain();
  }
  await page.getByTestId('nav.projects').click();
  await page.getByRole('button', { name: 'Try again' }).click();
  await page.getByText('Group your songs into albums, books, or setlists').waitFor({ timeout: 30_000 });
  await context.close();
});
