// Writing in a real browser against the real service, with real keystrokes:
// they go wherever the focus is, so a Save or Create that took the focus
// would lose them, and an autosave that rewrote the text would break the
// line being typed.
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

const email = `typist${Date.now()}@example.test`;
const password = 'a long enough password';

const lyrics = (page) => page.getByTestId('editor.lyrics');
const statusIs = (page, text) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="editor.save-status"]')?.textContent === t, text, { timeout: 15_000 });

test('keystrokes right after Create and Save land where the writer was, and an idle autosave leaves the line being typed alone', async () => {
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await stack.register(email, password);
  const page = await context.newPage();
  await stack.signIn(page, email, password);

  // Create, then go on typing the title straight away.
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Harbour');
  await page.getByTestId('editor.save').click();
  await page.keyboard.type(' Lights');
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save"]')?.textContent === 'Save');
  assert.equal(await page.locator('#song-title-input').inputValue(), 'Harbour Lights');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'song-title-input');

  // A pause long enough for the idle autosave (5 s), then the same line goes on.
  await lyrics(page).click();
  await page.keyboard.type('five six');
  await page.waitForTimeout(6_000);
  await statusIs(page, 'Saved');
  await page.keyboard.type(' seven');
  assert.equal(await lyrics(page).inputValue(), 'five six seven');

  // Save, then keep typing on the same line: the saved copy gains its final line feed after it.
  await page.getByTestId('editor.save').click();
  await page.keyboard.type(' eight');
  await statusIs(page, 'Unsaved changes');
  assert.equal(await lyrics(page).inputValue(), 'five six seven eight\n');
  await statusIs(page, 'Saved');

  // What the service holds is the cleaned text of the last save, seen from a reload.
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Harbour Lights' }).getByRole('button', { name: /Harbour Lights/ }).click();
  assert.equal(await lyrics(page).inputValue(), 'five six seven eight\n');
  await context.close();
});
