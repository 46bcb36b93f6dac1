// The help centre in the real workspace against the real service: search for
// a topic and open it, the settings reference, feedback that the service
// stores, and with the service down the offer to send it by e-mail instead.
// Screenshots in both themes land in build/test-artifacts/goals/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startStack, uniqueEmail } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = process.env.SONGLOFT_SCREENSHOT_DIR ?? path.join(ROOT, 'build/test-artifacts/goals');
const password = 'a long enough password';

let stack;
before(async () => {
  stack = await startStack();
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
});

async function signedIn(theme = 'system') {
  const email = uniqueEmail('help');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme } });
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: 'dark' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await stack.signIn(page, email, password);
  return { page, context, token, email, errors };
}

const article = (page) => page.getByTestId('help.article');

test('search help for "rhyme", open the article, read the settings reference, close with Escape', async () => {
  const { page, context, errors } = await signedIn();
  await page.getByTestId('shell.help.open').click();
  const dialog = page.getByTestId('help.dialog');
  await dialog.getByRole('heading', { name: 'Help & Feedback' }).waitFor();
  // Opened without an article: the first one of the first category.
  assert.equal(await article(page).getAttribute('data-article-id'), 'welcome');

  await page.getByTestId('help.search').fill('rhyme');
  const first = page.getByTestId('help.result').first();
  assert.equal(await first.locator('.help-result-title').textContent(), 'Writing with rhymes');
  assert.equal(await first.locator('.help-result-field').textContent(), 'Title');
  await page.screenshot({ path: `${SHOTS}/help-search-dark.png` });
  await first.click();
  assert.equal(await article(page).getAttribute('data-article-id'), 'writing-with-rhymes');
  await article(page).getByRole('heading', { name: 'Kinds of rhyme' }).waitFor();
  assert.equal(await page.getByTestId('help.search').inputValue(), '');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'light');
  await page.screenshot({ path: `${SHOTS}/help-article-light.png` });

  // The shortcuts article lists the keys the workspace itself answers to.
  await page.getByTestId('help.nav.keyboard-shortcuts').click();
  assert.equal(await page.locator('.help-keys tr').first().textContent(), 'Ctrl+SSave the open song (Create for a new one)');

  await page.getByTestId('help.nav.settings').click();
  const row = page.getByTestId('help.settings-reference').locator('tbody tr').filter({ hasText: 'Export File Name' });
  assert.deepEqual(await row.locator('th, td').allTextContents(), [
    'Export File Name',
    'Template for exported file names. Tokens: {title}, {date}, {bpm}, {key}, {genre}.',
    '{title}',
    'web, desktop',
  ]);
  await page.screenshot({ path: `${SHOTS}/help-settings-light.png` });

  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('feedback reaches the service with the article it was sent from; with the service down, e-mail is offered', async () => {
  const { page, context, token, errors } = await signedIn('light');
  await page.getByTestId('shell.help.open').click();
  await page.getByTestId('help.nav.speech-models').click();
  await page.getByTestId('help.nav.feedback').click();
  const form = page.getByTestId('help.feedback');
  const send = page.getByTestId('help.feedback.send');

  // Nothing to send until there is a message: spaces do not count.
  await page.getByTestId('help.feedback.message').fill('    ');
  assert.equal(await send.isDisabled(), true);
  await page.getByTestId('help.feedback.message').fill('x'.repeat(5001));
  assert.equal(await send.isDisabled(), true);

  await form.getByLabel('Share an idea').check();
  await page.getByTestId('help.feedback.message').fill('  A rhyme scheme view for whole songs, please.  ');
  await page.getByTestId('help.feedback.email').fill(' writer@example.test ');
  await page.screenshot({ path: `${SHOTS}/help-feedback-light.png` });
  const sent = page.waitForRequest((r) => r.url().includes('feedback.submit') && r.method() === 'POST');
  await send.click();
  const body = JSON.parse((await sent).postData());
  const input = (body[0] ?? body).json;
  assert.equal(input.diagnostics.articleId, 'speech-models');
  assert.equal(input.diagnostics.platform, 'desktop');
  await page.getByText('Thanks for the feedback!').waitFor();
  await page.getByText('We read every submission.').waitFor();

  const stored = await stack.call(token, 'user.exportMyData', null, 'query');
  assert.deepEqual(
    stored.feedback.map((f) => [f.category, f.message, f.email]),
    [['idea', 'A rhyme scheme view for whole songs, please.', 'writer@example.test']],
  );

  // The service is gone: the message is not lost, it can go out by e-mail.
  await page.getByRole('button', { name: 'Send another' }).click();
  assert.equal(await page.getByTestId('help.feedback.message').inputValue(), '');
  await stack.stopService();
  try {
    await page.getByTestId('help.feedback.message').fill('The metronome clicks late.');
    await send.click();
    const failed = page.getByTestId('help.feedback.failed');
    await failed.waitFor({ timeout: 20_000 });
    assert.equal(await failed.textContent(), "Couldn't send that. Send it by email instead.");
    const href = await page.getByTestId('help.feedback.email-fallback').getAttribute('href');
    const mail = new URL(href);
    assert.equal(mail.protocol, 'mailto:');
    assert.equal(mail.searchParams.get('subject'), '[Songloft Zez] Report a bug');
    assert.match(mail.searchParams.get('body'), /^The metronome clicks late\.\n\n— Diagnostics —\nPlatform: desktop\nApp version: \S+\nArticle: speech-models\nRoute: \/\nLocale: \S+$/);
    // The typed message stays for another try.
    assert.equal(await page.getByTestId('help.feedback.message').inputValue(), 'The metronome clicks late.');
    await page.screenshot({ path: `${SHOTS}/help-feedback-failed-light.png` });
  } finally {
    await stack.startServiceAgain();
  }
  assert.deepEqual(errors, []);
  await context.close();
});
