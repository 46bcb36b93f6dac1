// The settings dialog in a real browser against the real service: opened from
// the sidebar, searched, the theme and skins changed with the whole window
// following at once, an editor setting followed by the open editor, pages
// reset, and the settings file exported from one account and imported into a
// fresh one. Screenshots land in build/test-artifacts/settings/ for a person
// to look at.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

const ARTIFACTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/test-artifacts/settings');
const password = 'a long enough password';

let stack;
before(async () => {
  stack = await startStack();
  mkdirSync(ARTIFACTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
});

const shot = (page, name) => page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`) });
const workspaceStyle = (page, prop) =>
  page.evaluate((p) => getComputedStyle(document.querySelector('[data-testid="shell.signed-in"]')).getPropertyValue(p).trim(), prop);
const background = (page) => page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="shell.signed-in"]')).backgroundColor);
const stored = (page) =>
  page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('songloft_preferences:'));
    return JSON.parse(localStorage.getItem(key));
  });
const category = (page, id) => page.getByTestId(`settings.category.${id}`);
const row = (page, id) => page.getByTestId(`settings.row.${id}`);

async function freshPage() {
  const email = uniqueEmail('settings');
  await stack.register(email, password);
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  return { context, page };
}

test('settings: search, theme and skins, an editor setting, resets, and the settings file into a fresh account', async () => {
  const { context, page } = await freshPage();
  await shot(page, 'skin-vibe-coding');
  assert.equal(await background(page), 'rgb(10, 14, 39)');

  // The editor is open behind the dialog, so it can be seen following.
  await page.getByTestId('songs.new').click();
  const lyrics = page.getByTestId('editor.lyrics');
  await lyrics.waitFor();

  await page.getByTestId('shell.settings.open').click();
  const dialog = page.getByTestId('settings.dialog');
  await dialog.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'settings.search');
  await shot(page, 'dialog-general');

  // Search narrows the categories; clearing it brings them back.
  await page.getByTestId('settings.search').fill('sync');
  assert.deepEqual(await page.locator('[data-testid^="settings.category."]').evaluateAll((els) => els.map((e) => e.textContent)), [
    'Sync & BackupAuto-backup, providers, conflicts, and export',
  ]);
  await page.getByTestId('settings.search').fill('');
  assert.equal(await page.locator('[data-testid^="settings.category."]').count(), 19);

  // The theme: the whole window changes with one choice.
  await category(page, 'skins').click();
  await row(page, 'appearance.theme').locator('select').selectOption({ label: 'Light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]').dataset.theme === 'light');
  assert.equal(await background(page), 'rgb(255, 255, 255)');
  assert.equal(await workspaceStyle(page, '--text-primary'), '#1a1a2e');
  await shot(page, 'dialog-skins-light');

  // A skin: its colours, corners and fonts land together, in the dialog as much as behind it.
  await page.getByTestId('skins.item.synthwave').click();
  await page.getByTestId('skins.apply').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]').dataset.theme === 'dark');
  assert.equal(await workspaceStyle(page, '--accent'), '#00E5FF');
  assert.equal(await workspaceStyle(page, '--radius-md'), '14px');
  assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="shell.signed-in"]')).backgroundImage), /linear-gradient/);
  await shot(page, 'dialog-skins-synthwave');
  for (const id of ['formal', 'retro-terminal']) {
    await page.getByTestId(`skins.item.${id}`).click();
    await page.getByTestId('skins.apply').click();
    await page.getByTestId('skins.apply').filter({ hasText: 'Active' }).waitFor();
  }
  assert.equal(await workspaceStyle(page, '--accent'), '#00FF41');
  // Phosphor green needs dark text on its buttons; white would be unreadable.
  assert.equal(await workspaceStyle(page, '--text-on-accent'), '#1a1a2e');

  // An editor setting: the open editor follows while the dialog is still up.
  const size = () => lyrics.evaluate((el) => getComputedStyle(el).fontSize);
  assert.equal(await size(), '15px');
  const slider = row(page, 'appearance.editorFontSize').locator('input[type="range"]');
  await slider.focus();
  for (let i = 0; i < 9; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await row(page, 'appearance.editorFontSize').locator('output').textContent(), '24px');
  assert.equal(await size(), '24px');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await shot(page, 'skin-retro-terminal');
  await page.getByTestId('shell.settings.open').click();
  await category(page, 'skins').click();
  await page.getByTestId('skins.item.formal').click();
  await page.getByTestId('skins.apply').click();
  await page.keyboard.press('Escape');
  await shot(page, 'skin-formal');
  await page.getByTestId('shell.settings.open').click();

  // Reset one page: only its section goes back.
  await category(page, 'editor').click();
  await row(page, 'editor.wordWrap').getByRole('switch').click();
  await row(page, 'editor.showLineNumbers').getByRole('switch').click();
  assert.equal((await stored(page)).editor.wordWrap, false);
  await page.getByTestId('settings.reset-section').click();
  let prefs = await stored(page);
  assert.equal(prefs.editor.wordWrap, true);
  assert.equal(prefs.editor.showLineNumbers, false);
  assert.equal(prefs.appearance.accentColor, '#7C6A4F');

  // Export the file as it stands, with a setting that is easy to recognise.
  await category(page, 'general').click();
  await row(page, 'general.trashRetentionDays').locator('select').selectOption({ label: 'Forever' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('settings.export').click()]);
  assert.equal(download.suggestedFilename(), 'songloft-pro-settings.json');
  const file = path.join(tmpdir(), `settings-${Date.now()}.json`);
  await download.saveAs(file);
  const exported = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(exported.appearance.accentColor, '#7C6A4F');
  assert.equal(exported.general.trashRetentionDays, null);
  assert.equal(exported.skins.activeSkinId, 'formal');

  // Reset everything: the window goes back to the original look.
  await page.getByTestId('settings.reset-all').click();
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="shell.signed-in"]')).backgroundColor === 'rgb(10, 14, 39)');
  prefs = await stored(page);
  assert.equal(prefs.general.trashRetentionDays, 30);
  assert.equal(prefs.skins.activeSkinId, 'vibe-coding');

  // A malformed skin file is refused with its reason; nothing is added.
  await category(page, 'skins').click();
  const broken = path.join(tmpdir(), `broken-${Date.now()}.skn`);
  writeFileSync(broken, '{"id": "x", "name": "Half", "schemaVersion": 1}');
  await page.getByTestId('skins.import-file').setInputFiles(broken);
  assert.equal(await page.getByTestId('skins.import-error').textContent(), 'This skin file is corrupted or incomplete.');
  assert.deepEqual((await stored(page)).skins.customSkins, []);
  await context.close();

  // The exported file, imported into a fresh account, brings the look and the settings with it.
  const fresh = await freshPage();
  await fresh.page.getByTestId('shell.settings.open').click();
  const bad = path.join(tmpdir(), `bad-${Date.now()}.json`);
  writeFileSync(bad, '{');
  let chooser = fresh.page.waitForEvent('filechooser');
  await fresh.page.getByTestId('settings.import').click();
  await (await chooser).setFiles(bad);
  assert.match(await fresh.page.getByTestId('settings.import-error').textContent(), /^Import failed: .+/);
  chooser = fresh.page.waitForEvent('filechooser');
  await fresh.page.getByTestId('settings.import').click();
  await (await chooser).setFiles(file);
  await fresh.page.getByText('Settings imported').waitFor();
  await fresh.page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="shell.signed-in"]')).backgroundColor === 'rgb(250, 249, 246)');
  const imported = await stored(fresh.page);
  assert.equal(imported.general.trashRetentionDays, null);
  assert.equal(imported.skins.activeSkinId, 'formal');
  assert.equal(await fresh.page.getByTestId('settings.import-error').count(), 0);
  // Imported settings are edits of this account: they reach the service, so another device gets them.
  const token = await fresh.page.evaluate(() => JSON.parse(sessionStorage.getItem('sp_auth') ?? localStorage.getItem('sp_auth')).token);
  let remote;
  for (let i = 0; i < 40; i++) {
    remote = (await stack.call(token, 'user.getProfile', null, 'query')).preferences;
    if (remote?.appearance?.accentColor === '#7C6A4F') break;
    await fresh.page.waitForTimeout(250);
  }
  assert.equal(remote.appearance.accentColor, '#7C6A4F');
  assert.equal(remote.general.trashRetentionDays, null);
  await fresh.context.close();
});

test('settings: log out from the footer, and delete the account only after typing DELETE and the right password', async () => {
  const { context, page } = await freshPage();
  const email = await page.getByTestId('shell.signed-in.email').textContent();
  await page.getByTestId('shell.settings.open').click();
  await page.getByTestId('settings.logout').click();
  await page.getByTestId('account.sign-in').waitFor();
  assert.equal(await page.getByTestId('settings.dialog').count(), 0);

  await stack.signIn(page, email, password);
  await page.getByTestId('shell.settings.open').click();
  await category(page, 'account').click();
  assert.equal(await page.getByTestId('settings.reset-section').count(), 0);
  await page.getByTestId('settings.account.delete').click();
  const go = page.getByTestId('settings.account.delete-go');
  const form = page.getByTestId('settings.account.delete-confirm');
  await form.locator('input[type="password"]').fill('not the password');
  await page.getByTestId('settings.account.delete-text').fill('delete');
  assert.equal(await go.isDisabled(), true);
  await page.getByTestId('settings.account.delete-text').fill('DELETE');
  await go.click();
  // Refused by the service: its message, the fields kept, the account still there.
  assert.equal(await form.getByRole('alert').textContent(), 'That password is not correct.');
  assert.equal(await page.getByTestId('settings.account.delete-text').inputValue(), 'DELETE');
  // Escape answers the open question first; the dialog stays.
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('settings.dialog').count(), 1);

  await page.getByTestId('settings.account.delete').click();
  await form.locator('input[type="password"]').fill(password);
  await page.getByTestId('settings.account.delete-text').fill('DELETE');
  await go.click();
  await page.getByTestId('account.sign-in').waitFor();
  // The account is gone: signing in again is refused.
  await page.getByTestId('account.sign-in.email').fill(email);
  await page.getByTestId('account.sign-in.password').fill(password);
  await page.getByTestId('account.sign-in.submit').click();
  await page.getByRole('alert').waitFor();
  assert.equal(await page.getByTestId('songs.list').count(), 0);
  await context.close();
});

test('settings: turning Recently Deleted off reaches the service at once, not after the sync pause', async () => {
  const email = uniqueEmail('trash');
  await stack.register(email, password);
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  // A clock of our own: stopped and moved on by a few milliseconds at a time, it lets a send
  // made at once out (its request is batched on a zero-delay timer) but never ends the sync pause.
  await page.clock.install();
  await stack.signIn(page, email, password);
  const patches = [];
  page.on('request', (r) => {
    if (r.url().includes('user.patchPreferences')) patches.push(r.postData() ?? '');
  });
  await page.getByTestId('shell.settings.open').click();
  await page.clock.pauseAt(new Date(Date.now() + 60_000));

  // Another field of the same section waits for the sync pause, which the stopped clock never ends.
  await row(page, 'general.confirmBeforeDiscard').getByRole('switch').click();
  for (let i = 0; i < 10; i++) {
    await page.clock.runFor(10);
    await page.waitForTimeout(50);
  }
  assert.deepEqual(patches, []);

  await row(page, 'general.trashEnabled').getByRole('switch').click();
  for (let i = 0; i < 100 && patches.length === 0; i++) {
    await page.clock.runFor(10);
    await page.waitForTimeout(50);
  }
  assert.equal(patches.length, 1);
  const sent = JSON.parse(patches[0]);
  const general = (sent[0] ?? sent).json.general;
  assert.equal(general.trashEnabled, false);
  assert.equal(general.confirmBeforeDiscard, false);
  await context.close();
});
