// Cloud backups in a real browser against the real service and loopback fakes
// of the three drives: connecting through the pop-up and the callback page,
// browsing, creating, deleting and selecting a folder, a backup on save and on
// the schedule arriving at the drive with the song in it, an expired token
// refreshed once and then the user asked to reconnect, a forged state refused,
// a sign-out in the middle of a connection storing nothing, a failing drive
// never costing the writer a save, and two windows of one account making one
// scheduled backup between them. Screenshots of the page in both
// themes land in build/test-artifacts/backup/.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';
import { startCloudProviders } from '../fakes/cloud-providers.mjs';

const ARTIFACTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/test-artifacts/backup');
const password = 'a long enough password';

let stack;
let fakes;
let backupRoot;
before(async () => {
  fakes = await startCloudProviders();
  backupRoot = mkdtempSync(path.join(tmpdir(), 'songloft-backup-root-'));
  // The service reads its provider addresses from its environment, which it inherits from this process.
  Object.assign(process.env, {
    SONGLOFT_DROPBOX_API_URL: fakes.dropbox.apiBase,
    SONGLOFT_DROPBOX_CONTENT_URL: fakes.dropbox.contentBase,
    SONGLOFT_ONEDRIVE_DRIVE_URL: fakes.onedrive.driveBase,
    SONGLOFT_GOOGLE_DRIVE_API_URL: fakes.googleDrive.apiBase,
    SONGLOFT_GOOGLE_DRIVE_UPLOAD_URL: fakes.googleDrive.uploadBase,
    SONGLOFT_BACKUP_ROOT: backupRoot,
  });
  stack = await startStack({
    buildEnv: {
      VITE_SONGLOFT_DROPBOX_CLIENT_ID: 'test-dropbox-client',
      VITE_SONGLOFT_ONEDRIVE_CLIENT_ID: 'test-onedrive-client',
      VITE_SONGLOFT_GOOGLE_CLIENT_ID: 'test-google-client',
      VITE_SONGLOFT_DROPBOX_ORIGIN: fakes.dropbox.origin,
      VITE_SONGLOFT_ONEDRIVE_ORIGIN: fakes.onedrive.origin,
      VITE_SONGLOFT_GOOGLE_ORIGIN: fakes.googleDrive.origin,
    },
  });
  mkdirSync(ARTIFACTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
  await fakes?.close();
  if (backupRoot) rmSync(backupRoot, { recursive: true, force: true });
});

const shot = (page, name) => page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`) });
const row = (page, id) => page.getByTestId(`settings.row.${id}`);
const storedPrefs = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem(Object.keys(localStorage).find((k) => k.startsWith('songloft_preferences:')))));
const tokenKeys = (page) => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('sp_oauth_')));
const toasts = (page) => page.evaluate(() => window.__toasts);

async function freshPage(prefix) {
  const email = uniqueEmail(prefix);
  await stack.register(email, password);
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n instanceof HTMLElement && n.dataset.testid === 'shell.toast') window.__toasts.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  // What the app logs is the first thing to read when a backup did not arrive.
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') process.stderr.write(`[${prefix} page] ${m.text()}\n`);
  });
  await stack.signIn(page, email, password);
  return { context, page, email };
}

async function openSyncPage(page) {
  await page.getByTestId('shell.settings.open').click();
  await page.getByTestId('settings.dialog').waitFor();
  await page.getByTestId('settings.category.sync').click();
  await page.getByTestId('backup.provider').waitFor();
}

async function closeSettings(page) {
  await page.getByTestId('settings.close').click();
  await page.getByTestId('settings.dialog').waitFor({ state: 'detached' });
}

/** Backup notices are off by default; the tests want to see them. */
async function allowBackupToasts(page) {
  await page.getByTestId('settings.category.notifications').click();
  const toggle = row(page, 'notifications.backupCompleteNotification').getByRole('switch');
  if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
}

/** Chooses a provider in the select; the pop-up it opens goes through the fake and back. */
async function chooseAndConnect(page, label) {
  const popup = page.waitForEvent('popup');
  await page.getByTestId('backup.provider').selectOption({ label });
  await (await popup).waitForEvent('close', { timeout: 15_000 }).catch(() => {});
  await page.getByTestId('backup.connected').waitFor({ timeout: 15_000 });
}

async function saveSong(page) {
  await page.getByTestId('editor.save').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 20_000 });
}

async function newSong(page, title, text) {
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(title);
  await page.getByTestId('editor.lyrics').click();
  await page.keyboard.type(text);
  await saveSong(page);
}

async function waitFor(check, what, timeout = 20_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const backupsIn = (fake, folder) => fake.files().filter((f) => f.path.toLowerCase().startsWith(`${folder.toLowerCase()}/`));
const songIn = (file) => JSON.parse(file.content.toString('utf8')).song;

test('Dropbox: connect, browse, create, delete and select a folder, then every save backs up, surviving an expired token until its refresh is refused', async () => {
  fakes.dropbox.reset();
  fakes.dropbox.seedFolder('/Existing');
  fakes.dropbox.seedFolder('/Old');
  const { context, page } = await freshPage('dropbox');
  await openSyncPage(page);
  await allowBackupToasts(page);
  await page.getByTestId('settings.category.sync').click();
  await row(page, 'sync.backupFrequency').locator('select').selectOption({ label: 'On save' });

  // Choosing the provider starts connecting at once; the fake sends the pop-up straight back.
  await chooseAndConnect(page, 'Dropbox');
  const exchange = fakes.dropbox.tokenRequests.at(-1);
  assert.equal(exchange.grant_type, 'authorization_code');
  assert.equal(exchange.redirect_uri, `${stack.origin}/oauth-callback.html`);
  assert.match(exchange.code_verifier, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(fakes.dropbox.authorizeRequests.at(-1).token_access_type, 'offline');
  assert.equal((await tokenKeys(page)).length, 1);

  // Browse the root, make a folder with Enter, delete another, go into the new one and select it.
  await page.getByTestId('backup.folder-open').click();
  await page.getByTestId('backup.folder').filter({ hasText: 'Existing' }).waitFor();
  await page.getByTestId('backup.new-folder').click();
  await page.getByTestId('backup.new-name').fill('Song Backups');
  await page.keyboard.press('Enter');
  await page.getByTestId('backup.folder').filter({ hasText: 'Song Backups' }).waitFor();
  await page.getByTestId('backup.folder').filter({ hasText: 'Old' }).getByTestId('backup.delete').click();
  await page.getByTestId('backup.folder').filter({ hasText: 'Old' }).waitFor({ state: 'detached' });
  assert.deepEqual(fakes.dropbox.folders(), ['/Existing', '/Song Backups']);
  await page.getByTestId('backup.select').scrollIntoViewIfNeeded();
  await shot(page, 'picker-dark');
  await page.getByTestId('backup.folder').filter({ hasText: 'Song Backups' }).getByRole('button', { name: 'Song Backups' }).click();
  await page.getByTestId('backup.crumb').filter({ hasText: 'Song Backups' }).waitFor();
  await page.getByText('No folders found').waitFor();
  assert.equal(await page.getByTestId('backup.select').textContent(), 'Select "/Song Backups"');
  await page.getByTestId('backup.select').click();
  assert.equal(await page.getByTestId('backup.folder-open').textContent(), '/Song Backups');
  assert.equal((await storedPrefs(page)).sync.backupLocationPath, '/Song Backups');
  await shot(page, 'sync-page-dark');
  await closeSettings(page);

  // A new song's first save is not a change to an existing song; the edits after it are, and three quick saves make one backup.
  await newSong(page, 'Harbour Lights', 'first line');
  for (const more of [' two', ' three', ' four']) {
    await page.keyboard.type(more);
    await saveSong(page);
  }
  const first = await waitFor(() => backupsIn(fakes.dropbox, '/Song Backups')[0], 'the first backup');
  assert.equal(songIn(first).lyrics.trim(), 'first line two three four');
  assert.match(first.name, /\.spro$/);
  await page.waitForTimeout(6_000);
  assert.equal(backupsIn(fakes.dropbox, '/Song Backups').length, 1, 'three saves within 5 s make one backup');
  assert.ok((await toasts(page)).includes('Song backed up'));

  // A full drive fails the backup, never the save: the song stays as written, here and on reload.
  fakes.dropbox.setDriveFull(true);
  await page.keyboard.type(' five');
  await saveSong(page);
  await page.waitForTimeout(6_500);
  assert.equal(backupsIn(fakes.dropbox, '/Song Backups').length, 1);
  fakes.dropbox.setDriveFull(false);

  // The provider stops taking the access token: the app refreshes it once and the backup goes through.
  fakes.dropbox.expireAccessTokens();
  const refreshesBefore = fakes.dropbox.tokenRequests.filter((r) => r.grant_type === 'refresh_token').length;
  await page.keyboard.type(' six');
  await saveSong(page);
  await waitFor(() => backupsIn(fakes.dropbox, '/Song Backups').some((f) => songIn(f).lyrics.includes('five six')), 'the backup after a refresh');
  assert.equal(fakes.dropbox.tokenRequests.filter((r) => r.grant_type === 'refresh_token').length, refreshesBefore + 1);

  // Now the refresh is refused too: the token is dropped, and the Sync page, open while the backup runs, asks to connect again at once.
  fakes.dropbox.expireAccessTokens();
  fakes.dropbox.revokeRefreshTokens();
  let release;
  const held = new Promise((r) => (release = r));
  const backupCall = (url) => url.pathname.includes('storage.backup');
  await context.route(backupCall, async (route, request) => {
    if (request.method() === 'POST') await held;
    await route.continue();
  });
  await page.keyboard.type(' seven');
  await saveSong(page);
  await openSyncPage(page);
  await page.getByTestId('backup.connected').waitFor();
  release();
  await waitFor(async () => (await tokenKeys(page)).length === 0, 'the refused token to be dropped');
  await page.getByTestId('backup.connect').waitFor({ timeout: 5_000 });
  assert.equal(await page.getByTestId('backup.connect').textContent(), 'Connect to Dropbox');
  await context.unroute(backupCall);
  await closeSettings(page);
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  await page.getByTestId('songs.card').filter({ hasText: 'Harbour Lights' }).getByRole('button', { name: /Harbour Lights/ }).click();
  assert.equal((await page.getByTestId('editor.lyrics').inputValue()).trim(), 'first line two three four five six seven');
  await openSyncPage(page);
  await page.getByTestId('backup.connect').waitFor();
  assert.equal(await page.getByTestId('backup.connect').textContent(), 'Connect to Dropbox');
  // Opening the folder picker without a connection connects first.
  const popup = page.waitForEvent('popup');
  await page.getByTestId('backup.folder-open').click();
  await popup;
  await page.getByTestId('backup.connected').waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId('backup.picker').count(), 0);
  await context.close();
});

test('Google Drive: a backup on the schedule writes every song into the chosen folder', async () => {
  fakes.googleDrive.reset();
  const { context, page } = await freshPage('gdrive');
  await newSong(page, 'Morning', 'sun on the water');
  await page.getByTestId('editor.back').click().catch(() => {});
  await openSyncPage(page);
  await allowBackupToasts(page);
  await page.getByTestId('settings.category.sync').click();
  await row(page, 'sync.backupFrequency').locator('select').selectOption({ label: 'Manual only' });
  await chooseAndConnect(page, 'Google Drive');
  assert.equal(fakes.googleDrive.authorizeRequests.at(-1).prompt, 'consent');
  await page.getByTestId('backup.folder-open').click();
  await page.getByTestId('backup.new-folder').click();
  await page.getByTestId('backup.new-name').fill('Lyrics');
  await page.getByTestId('backup.create').click();
  await page.getByTestId('backup.folder').filter({ hasText: 'Lyrics' }).getByRole('button', { name: 'Lyrics' }).click();
  await page.getByTestId('backup.select').click();
  await row(page, 'sync.backupFrequency').locator('select').selectOption({ label: 'Hourly' });
  await closeSettings(page);
  // The first start already made the default daily backup (to the local folder); say it was two hours ago, so hourly is due at the next start.
  await page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('songloft_last_auto_backup_at:'));
    localStorage.setItem(key, String(Date.now() - 2 * 3600_000));
  });
  await page.waitForTimeout(2_000); // the preferences reach the service before the reload
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  const file = await waitFor(() => backupsIn(fakes.googleDrive, '/Lyrics')[0], 'the scheduled backup');
  assert.equal(songIn(file).title, 'Morning');
  assert.equal(songIn(file).lyrics.trim(), 'sun on the water');
  await waitFor(async () => (await toasts(page)).includes('Backed up 1 song'), 'the scheduled backup notice');
  const stamp = await page.evaluate(() => Object.entries(localStorage).find(([k]) => k.startsWith('songloft_last_auto_backup_at:'))?.[1]);
  assert.ok(Math.abs(Number(stamp) - Date.now()) < 60_000);
  // Not due again within the hour: a second start backs nothing up.
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  await page.waitForTimeout(2_000);
  assert.equal(backupsIn(fakes.googleDrive, '/Lyrics').length, 1);
  await context.close();
});

test('two windows of one account: while one runs the scheduled backup, the other starts none', async () => {
  const email = uniqueEmail('two-windows');
  await stack.register(email, password);
  const context = await stack.browser.newContext();
  const first = await context.newPage();
  await stack.signIn(first, email, password, { remember: true });
  const lastBackup = (page) => page.evaluate(() => Object.entries(localStorage).find(([k]) => k.startsWith('songloft_last_auto_backup_at:'))?.[1]);
  // The first start makes the default daily backup; once it is stored, say it was two days ago.
  await waitFor(() => lastBackup(first), 'the first start\'s backup');
  const stale = String(Date.now() - 2 * 24 * 3600_000);
  await first.evaluate((t) => localStorage.setItem(Object.keys(localStorage).find((k) => k.startsWith('songloft_last_auto_backup_at:')), t), stale);

  // The first window's run is slow: its request waits in the browser until released.
  let release;
  const held = new Promise((r) => (release = r));
  const sent = [];
  await context.route(
    (url) => url.pathname.includes('storage.backupAll'),
    async (route, request) => {
      if (request.method() === 'POST') {
        sent.push(request.frame().page() === first ? 'first' : 'second');
        if (sent.length === 1) await held;
      }
      await route.continue();
    },
  );
  await first.reload();
  await first.getByTestId('songs.list').waitFor();
  await waitFor(() => sent.length === 1, 'the first window\'s backup');

  const second = await context.newPage();
  await second.goto(stack.origin);
  await second.getByTestId('songs.list').waitFor();
  await second.waitForTimeout(3_000);
  assert.deepEqual(sent, ['first'], 'the second window left the whole-library backup to the one running');

  release();
  await waitFor(async () => (await lastBackup(first)) !== stale, 'the first window\'s backup to finish');
  await second.reload();
  await second.getByTestId('songs.list').waitFor();
  await second.waitForTimeout(2_000);
  assert.deepEqual(sent, ['first'], 'once it finished, the time it stored says not due');
  await context.close();
});

test('OneDrive: a forged state is refused before any exchange, and a connection finished after sign-out stores nothing', async () => {
  fakes.onedrive.reset();
  const { context, page, email } = await freshPage('onedrive');
  await openSyncPage(page);
  fakes.onedrive.setAuthorizeMode('wrong-state');
  const exchanges = fakes.onedrive.tokenRequests.length;
  const popup = page.waitForEvent('popup');
  await page.getByTestId('backup.provider').selectOption({ label: 'Microsoft OneDrive' });
  await popup;
  await page.getByTestId('backup.connection-error').waitFor();
  assert.match(await page.getByTestId('backup.connection-error').textContent(), /OAuth state mismatch\. The authorization response may have been tampered with\./);
  assert.equal(fakes.onedrive.tokenRequests.length, exchanges);
  await shot(page, 'connection-error-dark');

  // Retry goes through an approval page this time; the writer signs out before allowing it.
  fakes.onedrive.setAuthorizeMode('hold');
  const held = page.waitForEvent('popup');
  await page.getByTestId('backup.retry').click();
  const approval = await held;
  await approval.locator('#allow').waitFor();
  await page.getByTestId('backup.connecting').waitFor();
  await page.getByTestId('settings.logout').click();
  await page.getByTestId('account.sign-in.email').waitFor();
  await approval.locator('#allow').click();
  // The attempt still runs to its end (the code is exchanged), but what it gets back is not stored.
  await waitFor(() => fakes.onedrive.tokenRequests.length > exchanges, 'the late code exchange', 10_000);
  await page.waitForTimeout(1_000);
  assert.deepEqual(await tokenKeys(page), []);

  // Signing in again finds nothing connected.
  await stack.signIn(page, email, password);
  await openSyncPage(page);
  await page.getByTestId('backup.connect').waitFor();
  await context.close();
});

test('the Sync & Backup page in the light theme, with the local folder', async () => {
  const { context, page } = await freshPage('light');
  await page.getByTestId('shell.settings.open').click();
  await page.getByTestId('settings.category.skins').click();
  await row(page, 'appearance.theme').locator('select').selectOption({ label: 'Light' });
  await page.getByTestId('settings.category.sync').click();
  await page.getByTestId('backup.local-path').fill('/home/writer/Backups');
  assert.equal((await storedPrefs(page)).sync.backupLocationPath, '/home/writer/Backups');
  // Outside the desktop app there is no folder dialog to ask.
  assert.equal(await page.getByTestId('backup.browse').isDisabled(), true);
  await shot(page, 'sync-page-local-light');
  fakes.dropbox.reset();
  fakes.dropbox.seedFolder('/Demos');
  await chooseAndConnect(page, 'Dropbox');
  // The picker opens at the chosen path, which Dropbox does not have: it says so, and the root is one click away.
  await page.getByTestId('backup.folder-open').click();
  await page.getByTestId('backup.list-error').filter({ hasText: 'Dropbox listDirectories failed [409]' }).waitFor();
  await page.getByTestId('backup.crumb').first().click();
  await page.getByTestId('backup.folder').filter({ hasText: 'Demos' }).waitFor();
  await page.getByTestId('backup.select').scrollIntoViewIfNeeded();
  await shot(page, 'picker-light');
  // Escape steps back one level at a time: the new name, then the picker, and the dialog stays.
  await page.getByTestId('backup.new-folder').click();
  await page.getByTestId('backup.new-name').fill('Half typed');
  await page.keyboard.press('Escape');
  await page.getByTestId('backup.new-name').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('backup.picker').isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'backup.new-folder');
  // Opening a folder replaces the row that had the focus; Escape still closes only the picker, and the focus returns to its button.
  await page.getByTestId('backup.folder').filter({ hasText: 'Demos' }).getByRole('button', { name: 'Demos' }).click();
  await page.getByText('No folders found').waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('backup.picker').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('settings.dialog').isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'backup.folder-open');
  assert.deepEqual(fakes.dropbox.folders(), ['/Demos']);
  await context.close();
});
