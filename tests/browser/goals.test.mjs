// Writing goals in the real workspace against the real service: saving enough
// words announces the word milestone once, the widget shows the daily goal hit,
// the progress is kept per account on this device, and a due reminder reaches a
// plain browser as a toast. Screenshots of the widget in both themes land in
// build/test-artifacts/goals/.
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

/** Every toast text each page load shows, in order, however briefly. */
function recordToasts(context) {
  return context.addInitScript(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof HTMLElement && n.dataset.testid === 'shell.toast') window.__toasts.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
  });
}
const toasts = (page) => page.evaluate(() => window.__toasts);

const words = (n, from = 0) =>
  Array.from({ length: n }, (_, i) => `word${from + i}`)
    .join(' ')
    .replace(/((?:\S+ ){9}\S+) /g, '$1\n');

async function saved(page) {
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 20_000 });
}

test('a daily goal is hit by saving, the milestone is announced once, and a reminder due in a plain browser is a toast', async () => {
  const email = uniqueEmail('goals');
  await stack.register(email, password);
  const { token, user } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', {
    appearance: { theme: 'system' },
    goals: { dailyWordCountGoal: 100, streakTracking: true },
    notifications: { wordCountMilestone: true, wordCountMilestoneInterval: 100, dailyWritingReminder: true, dailyReminderTime: '0:00' },
  });

  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: 'dark' });
  await recordToasts(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await stack.signIn(page, email, password);

  // The reminder time has passed today and none was shown: outside the desktop host it is a toast.
  await page.getByTestId('shell.toast').filter({ hasText: 'Time to write — keep your streak going!' }).waitFor();
  const widget = page.getByTestId('goals.widget');
  await widget.getByRole('heading', { name: 'Writing goals' }).waitFor();
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '0/100 words');

  // The first save of a new song counts all its words.
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').fill('Hundred Lines');
  await page.getByTestId('editor.lyrics').fill(words(60));
  await page.getByTestId('editor.save').click();
  await saved(page);
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '60/100 words');
  assert.equal(await page.getByTestId('goals.message').count(), 0);

  // Removing words counts for nothing; adding past the goal hits it and crosses 100 words.
  await page.getByTestId('editor.lyrics').fill(words(40));
  await page.getByTestId('editor.save').click();
  await saved(page);
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '60/100 words');
  await page.getByTestId('editor.lyrics').fill(words(85));
  await page.getByTestId('editor.save').click();
  await saved(page);
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '105/100 words');
  assert.equal(await page.getByTestId('goals.message').textContent(), 'Daily goal hit — keep going!');
  assert.equal(await widget.getByRole('progressbar').getAttribute('aria-valuenow'), '100');
  assert.equal(await page.getByTestId('goals.streak').textContent(), '🔥 1 days');
  await page.screenshot({ path: `${SHOTS}/goals-widget-dark.png` });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'light');
  await page.screenshot({ path: `${SHOTS}/goals-widget-light.png` });

  // More words in the same hundred: no second announcement.
  await page.getByTestId('editor.lyrics').fill(words(95));
  await page.getByTestId('editor.save').click();
  await saved(page);
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '115/100 words');
  const shown = await toasts(page);
  assert.deepEqual(
    shown.filter((t) => t.includes('milestone')),
    ['🎉 100 words written — milestone reached!'],
  );
  assert.equal(shown.filter((t) => t === 'Time to write — keep your streak going!').length, 1);

  // Counted on this device under the account's own key, never sent to the service.
  const stats = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `songloft_goals_stats:${user.id}`);
  assert.equal(stats.totalWords, 115);
  assert.deepEqual(Object.values(stats.days).map((d) => [d.words, d.songsCreated]), [[115, 1]]);
  assert.ok(await page.evaluate((key) => localStorage.getItem(key) !== null, `songloft_daily_reminder_shown_at:${user.id}`));

  // A reload keeps the progress and does not remind again today.
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  assert.equal(await page.getByTestId('goals.daily-words').textContent(), '115/100 words');
  await page.waitForTimeout(1000);
  assert.deepEqual(await toasts(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});
