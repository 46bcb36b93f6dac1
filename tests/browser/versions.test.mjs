// Version history and authorship certificates against the real service: saves
// past the version gates make versions, the panel compares and restores them,
// a certificate is issued, saved as its file and checked with OpenSSL exactly
// as the file itself says; and what another device changes meanwhile is
// reported without losing anything.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

const lyrics = (page) => page.getByTestId('editor.lyrics');
const statusIs = (page, text) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="editor.save-status"]')?.textContent === t, text, { timeout: 20_000 });
const rows = (page) => page.getByTestId('editor.versions.row');
const row = (page, n) => page.locator(`[data-testid="editor.versions.row"][data-version="${n}"]`);
const actionError = (page) => page.getByTestId('editor.versions.action-error');

async function newAccount(prefix) {
  const email = uniqueEmail(prefix);
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  return { email, token };
}

async function openSignedIn(email) {
  const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  return { context, page };
}

/** Replaces the lyrics, saves, and waits until the service has the save. */
async function saveLyrics(page, text) {
  await lyrics(page).fill(text);
  await page.getByTestId('editor.save').click();
  await statusIs(page, 'Saved');
}

async function openVersions(page) {
  await page.locator('#panel-tab-versions').click();
  await page.getByTestId('editor.versions').waitFor();
}

/** Saves what the page downloads and returns its name and path. */
async function downloadOf(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), click()]);
  const dir = mkdtempSync(path.join(tmpdir(), 'songloft-cert-'));
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), file, dir };
}

/** Writes the files the certificate's verification section lists and runs its command there, as a reader of the file would. */
function verifyCertificate(file) {
  const cert = JSON.parse(readFileSync(file, 'utf8'));
  const v = cert.verification;
  const dir = mkdtempSync(path.join(tmpdir(), 'songloft-verify-'));
  for (const f of v.files) {
    const value = f.from.split('.').reduce((o, k) => o[k], cert);
    writeFileSync(path.join(dir, f.name), f.encoding === 'base64' ? Buffer.from(value, 'base64') : value);
  }
  const run = spawnSync('sh', ['-c', v.command], { cwd: dir, encoding: 'utf8' });
  return { cert, output: `${run.stdout}${run.stderr}`, status: run.status, expected: v.expectedOutput };
}

const V1 = 'Harbour lights are burning low\nthe ferry waits for me\nI count the ropes along the quay\n';
const V2 = `${V1}and every knot I tie undone\nreturns me to the sea\n`;
const V3 = `${V2}so light the lamps and let me go\nthe tide has set me free\n`;

test('saves make versions; the panel compares, restores, and certifies one whose file OpenSSL verifies', async () => {
  const { email, token } = await newAccount('history');
  const { context, page } = await openSignedIn(email);

  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').fill('Harbour Lights');
  await lyrics(page).fill(V1);
  await page.getByTestId('editor.save').click();
  await statusIs(page, 'Saved');
  // Each save adds well over the character gate, so each makes a version.
  await saveLyrics(page, V2);
  await saveLyrics(page, V3);

  await openVersions(page);
  await rows(page).nth(2).waitFor();
  assert.deepEqual(await rows(page).locator('.version-name').allTextContents(), ['Version 3Current', 'Version 2', 'Version 1']);

  // Compare the oldest with the current lyrics: its lines stay, the four written since are added.
  await row(page, 1).click();
  assert.equal(await row(page, 1).getAttribute('aria-selected'), 'true');
  const compare = page.getByTestId('editor.versions.compare');
  await compare.getByText('Comparing version 1 to current lyrics').waitFor();
  assert.equal(await page.getByTestId('editor.versions.compare-summary').textContent(), '4 added · 0 removed · 4 unchanged');
  const numbers = await compare.locator('.diff-numbers').allTextContents();
  assert.deepEqual(numbers.slice(2, 5), ['3 / 3', '— / 4', '— / 5']);
  // Keyboard selection works the same way.
  await row(page, 2).focus();
  await page.keyboard.press('Enter');
  await compare.getByText('Comparing version 2 to current lyrics').waitFor();
  assert.equal(await page.getByTestId('editor.versions.compare-summary').textContent(), '2 added · 0 removed · 6 unchanged');

  await page.screenshot({ path: path.join(SHOTS, 'history-panel-dark.png') });

  // Restore version 1: the editor shows it, and it is saved as a new version.
  await row(page, 1).click();
  await page.getByTestId('editor.versions.restore').click();
  await page.getByRole('alertdialog', { name: 'Restore version?' }).getByText('Restore version 1? This will replace the current lyrics with that saved draft.').waitFor();
  await page.getByRole('button', { name: 'Restore version' }).click();
  await page.waitForFunction((t) => document.querySelector('[data-testid="editor.lyrics"]')?.value === t, V1, { timeout: 20_000 });
  await row(page, 4).getByText('Current').waitFor();
  const songs = await stack.call(token, 'song.list', null, 'query');
  assert.equal(songs.find((s) => s.title === 'Harbour Lights').lyrics, V1);
  // The restored lyrics equal the current ones: nothing to restore, and the newest is never deletable.
  await row(page, 4).click();
  assert.equal(await page.getByTestId('editor.versions.restore').isDisabled(), true);
  assert.equal(await page.getByTestId('editor.versions.delete').count(), 0);

  // Timestamp version 2: the certificate file is saved at once.
  await row(page, 2).click();
  await page.getByTestId('editor.versions.timestamp').click();
  const dialog = page.getByRole('alertdialog', { name: 'Create a proof-of-date certificate?' });
  await dialog.getByText(/A timestamp is evidence of WHEN your work existed\./).waitFor();
  await page.screenshot({ path: path.join(SHOTS, 'timestamp-confirm-dark.png') });
  const saved = await downloadOf(page, () => dialog.getByRole('button', { name: 'Create certificate' }).click());
  const today = new Date().toISOString().slice(0, 10);
  assert.equal(saved.name, `Harbour Lights - timestamp ${today}.spts`);
  const text = readFileSync(saved.file, 'utf8');
  assert.ok(text.endsWith('}\n') && text.startsWith('{\n  "'), 'two-space JSON with one final line feed');
  const check = verifyCertificate(saved.file);
  assert.equal(check.status, 0, check.output);
  assert.match(check.output, new RegExp(check.expected));
  assert.equal(check.cert.payload.lyrics, V2);
  assert.equal(check.cert.payload.versionNumber, 2);

  // The version now carries the badge and offers its certificate for download instead.
  await row(page, 2).getByTestId('editor.versions.timestamp-badge').waitFor();
  const again = await downloadOf(page, () => page.getByTestId('editor.versions.timestamp-download').click());
  assert.equal(readFileSync(again.file, 'utf8'), text);

  // The Timestamps view lists it and saves the same file.
  await page.getByTestId('nav.timestamps').click();
  const certRow = page.getByTestId('timestamps.row');
  await certRow.first().waitFor();
  assert.equal(await certRow.count(), 1);
  assert.match(await certRow.textContent(), /Harbour Lights.*Version 2/);
  const fromView = await downloadOf(page, () => certRow.getByRole('button', { name: 'Download' }).click());
  assert.equal(readFileSync(fromView.file, 'utf8'), text);
  await page.screenshot({ path: path.join(SHOTS, 'timestamps-dark.png') });

  // The same panel in the light theme.
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'light' } });
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Harbour Lights' }).getByRole('button', { name: /Harbour Lights/ }).click();
  await openVersions(page);
  await page.waitForFunction(() => document.querySelector('.workspace')?.getAttribute('data-theme') === 'light', null, { timeout: 20_000 });
  await row(page, 1).click();
  await page.screenshot({ path: path.join(SHOTS, 'history-panel-light.png') });
  // The smallest window the layout holds: the tools fold under the editor and open on their tab.
  await page.setViewportSize({ width: 800, height: 600 });
  await page.locator('#panel-tab-versions').click();
  await row(page, 2).scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(SHOTS, 'history-panel-small-light.png') });
  await context.close();
});

test('a version deleted on another device, and a song trashed elsewhere, are reported plainly and nothing is lost', async () => {
  const { email, token } = await newAccount('elsewhere');
  const songId = `song_${crypto.randomUUID()}`;
  await stack.call(token, 'song.create', { id: songId, title: 'Paper Boats', lyrics: V1 });
  const prefs = { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };
  const first = await stack.call(token, 'song.update', { id: songId, data: { lyrics: V2 }, versionPreferences: prefs });
  await stack.call(token, 'song.update', { id: songId, data: { lyrics: V3 }, baseUpdatedAt: first.updatedAt, versionPreferences: prefs });

  const { context, page } = await openSignedIn(email);
  await page.getByTestId('songs.card').filter({ hasText: 'Paper Boats' }).getByRole('button', { name: /Paper Boats/ }).click();
  await openVersions(page);
  await rows(page).nth(2).waitFor();

  // A restore whose answer is lost on the way back still went through: the editor shows it, no error claims otherwise.
  await page.route('**/trpc/song.restoreVersion**', async (route) => {
    await route.fetch();
    await route.abort('connectionreset');
  });
  await row(page, 1).click();
  await page.getByTestId('editor.versions.restore').click();
  await page.getByRole('button', { name: 'Restore version' }).click();
  await page.waitForFunction((t) => document.querySelector('[data-testid="editor.lyrics"]')?.value === t, V1, { timeout: 20_000 });
  await page.unroute('**/trpc/song.restoreVersion**');
  await row(page, 4).getByText('Current').waitFor();
  assert.equal(await actionError(page).count(), 0);

  // Another device deletes version 1 while this panel shows it.
  await row(page, 1).click();
  await stack.call(token, 'song.deleteVersion', { songId, versionNumber: 1 });
  await page.getByTestId('editor.versions.delete').click();
  await page.getByRole('button', { name: 'Delete version' }).click();
  await actionError(page).getByText('Version not found.').waitFor();
  // The list catches up with the service; the lyrics are untouched.
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="editor.versions.row"]').length === 3);
  assert.equal(await lyrics(page).inputValue(), V1);

  // Restoring a version gone elsewhere says so too, and the song keeps its lyrics.
  await row(page, 2).click();
  await stack.call(token, 'song.deleteVersion', { songId, versionNumber: 2 });
  await page.getByTestId('editor.versions.restore').click();
  await page.getByRole('button', { name: 'Restore version' }).click();
  await actionError(page).getByText('Version not found.').waitFor();
  assert.equal(await lyrics(page).inputValue(), V1);
  assert.equal((await stack.call(token, 'song.get', { id: songId }, 'query')).lyrics, V1);

  // Certify the remaining version while the service's answer is lost on the way back:
  // the certificate was issued all the same, so the file is saved and nothing claims otherwise.
  await page.route('**/trpc/timestamp.create**', async (route) => {
    await route.fetch();
    await route.abort('connectionreset');
  });
  await row(page, 3).click();
  await page.getByTestId('editor.versions.timestamp').click();
  const lost = await downloadOf(page, () => page.getByRole('button', { name: 'Create certificate' }).click());
  await page.unroute('**/trpc/timestamp.create**');
  assert.match(lost.name, /^Paper Boats - timestamp \d{4}-\d{2}-\d{2}\.spts$/);
  await row(page, 3).getByTestId('editor.versions.timestamp-badge').waitFor();
  assert.equal(await actionError(page).count(), 0);
  assert.equal((await stack.call(token, 'timestamp.list', { songId, limit: 20 }, 'query')).items.length, 1);

  // The song goes to Recently Deleted from elsewhere: its certificate stays listed, marked, and downloadable.
  await stack.call(token, 'song.delete', { id: songId });
  await page.getByTestId('nav.timestamps').click();
  const certRow = page.getByTestId('timestamps.row');
  await certRow.getByText('Song in Recently Deleted').waitFor();
  const saved = await downloadOf(page, () => certRow.getByRole('button', { name: 'Download' }).click());
  assert.match(saved.name, /^Paper Boats - timestamp \d{4}-\d{2}-\d{2}\.spts$/);
  const check = verifyCertificate(saved.file);
  assert.equal(check.status, 0, check.output);
  await context.close();
});
