// The window at the sizes writers use it, from the smallest the desktop
// allows (800×600) to a large monitor: what must stay on screen, what must not
// stretch, and screenshots of both themes under build/test-artifacts/layout
// for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(ROOT, 'build/test-artifacts/layout');

let stack;
before(async () => {
  stack = await startStack();
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
});

const password = 'a long enough password';
const LONG_TITLE = ('Ballad of the Long Night Ferry Crossing ' + 'and the Harbour Lights Beyond '.repeat(8)).slice(0, 255);
const TITLES = ['Night Ferry', 'Harbour Lights', 'Tide Table', 'Salt Road', 'Lantern Song', 'Fog Horn Blues', 'Low Water', 'Paper Boats', 'Gull Street', 'Anchor Down', 'Rope and Pulley'];
const LYRICS = '[Verse 1]\nThe ferry leaves at midnight with the engines turning slow\n\n[Chorus]\nHarbour lights are calling\nall the way from shore\n'.repeat(12);

/** An unverified account (so the verification notice shows) holding a dozen songs, one with a 255-character title. */
async function seededAccount() {
  const email = uniqueEmail('layout');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  for (const title of [LONG_TITLE, ...TITLES]) {
    await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title, lyrics: title === 'Night Ferry' ? LYRICS : LYRICS.slice(0, 120), genre: title === 'Tide Table' ? 'Folk' : undefined });
  }
  return email;
}

const SIZES = [
  [800, 600],
  [1280, 800],
  [1920, 1080],
];

async function setTheme(page, theme) {
  await page.evaluate((t) => {
    document.documentElement.dataset.theme = t;
    document.querySelector('.workspace')?.setAttribute('data-theme', t);
  }, theme);
}

/** Whether each element lies wholly inside the viewport, uncovered. */
function inViewport(page, testIds) {
  return page.evaluate((ids) => {
    const out = {};
    for (const id of ids) {
      const el = document.querySelector(`[data-testid="${id}"]`);
      const r = el?.getBoundingClientRect();
      if (!r) {
        out[id] = 'missing';
        continue;
      }
      const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
      // On screen is not enough: nothing may cover it, and no scrolled-away container may hide it.
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      out[id] = inside && (hit === el || el.contains(hit)) ? true : `covered by ${hit?.className || hit?.tagName} at ${Math.round(r.top)}`;
    }
    return out;
  }, testIds);
}

test('the song list and the editor hold their layout from 800×600 to 1920×1080', async () => {
  const email = await seededAccount();
  const context = await stack.browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await page.getByTestId('account.verify-banner').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="songs.card"]').length === 12);

  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    // The long title is clamped: its card is as tall as its neighbours and its row is not stretched.
    const heights = await page.getByTestId('songs.card').evaluateAll((cards) => cards.map((c) => Math.round(c.getBoundingClientRect().height)));
    assert.equal(new Set(heights).size, 1, `card heights at ${width}×${height}: ${heights}`);
    // Previews skip section headers; times are relative.
    const first = page.getByTestId('songs.card').filter({ hasText: 'Night Ferry' }).first();
    assert.doesNotMatch(await first.locator('.song-card-lines').textContent(), /\[Verse 1\]/);
    assert.match(await first.locator('.song-card-meta').textContent(), /just now|min ago/);
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      await page.screenshot({ path: path.join(SHOTS, `songs-${width}x${height}-${theme}.png`) });
    }
    await setTheme(page, 'dark');
  }

  await page.setViewportSize({ width: 800, height: 600 });
  await page.getByTestId('songs.card').filter({ hasText: 'Night Ferry' }).first().locator('.song-card-open').click();
  await page.getByTestId('editor.lyrics').waitFor();
  const lyricsTop = async () => (await page.getByTestId('editor.lyrics').boundingBox()).y;
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await inViewport(page, ['editor.save', 'editor.save-status', 'editor.title', 'editor.back']), {
      'editor.save': true,
      'editor.save-status': true,
      'editor.title': true,
      'editor.back': true,
    }, `at ${width}×${height}`);
    const box = await page.getByTestId('editor.lyrics').boundingBox();
    // At least a dozen lines of lyrics are visible even in the smallest window.
    assert.ok(box.height >= 12 * 16 * 1.6, `lyrics field ${box.height}px tall at ${width}×${height}`);
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      await page.screenshot({ path: path.join(SHOTS, `editor-${width}x${height}-${theme}.png`) });
    }
    await setTheme(page, 'dark');
  }

  // The verification notice comes and goes without moving the text being written.
  await page.setViewportSize({ width: 800, height: 600 });
  const before = await lyricsTop();
  await page.getByTestId('account.verify-banner').getByRole('button', { name: 'Dismiss' }).click();
  await page.getByTestId('account.verify-banner').waitFor({ state: 'detached' });
  assert.equal(await lyricsTop(), before);
  await context.close();
});

test('every size in between: nothing needs the window to scroll, and the Save button stays on screen', async () => {
  const email = await seededAccount();
  const context = await stack.browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await page.getByTestId('songs.card').first().waitFor();
  await page.getByTestId('songs.card').filter({ hasText: 'Night Ferry' }).first().locator('.song-card-open').click();
  await page.getByTestId('editor.lyrics').waitFor();
  for (const [width, height] of [[800, 600], [900, 700], [1024, 768], [1100, 640], [1366, 768], [1600, 900], [2560, 1440]]) {
    await page.setViewportSize({ width, height });
    const overflow = await page.evaluate(() => ({ x: document.documentElement.scrollWidth - innerWidth, y: document.documentElement.scrollHeight - innerHeight }));
    assert.deepEqual(overflow, { x: 0, y: 0 }, `the window scrolls at ${width}×${height}`);
    const saved = await inViewport(page, ['editor.save', 'editor.save-status']);
    assert.deepEqual(saved, { 'editor.save': true, 'editor.save-status': true }, `at ${width}×${height}`);
  }
  await context.close();
});

test('a song is found among a dozen by a word of its title or lyrics, and the list can be read by title or creation', async () => {
  const email = await seededAccount();
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="songs.card"]').length === 12);
  const shown = () => page.getByTestId('songs.card').locator('.song-card-title').allTextContents();

  // The default order is the list's own: last edited first (seeded oldest to newest).
  assert.deepEqual((await shown()).slice(0, 3), ['Rope and Pulley', 'Anchor Down', 'Gull Street']);
  await page.getByTestId('songs.search').fill('ANCHOR');
  assert.deepEqual(await shown(), ['Anchor Down']);
  // Lyrics count, every word anywhere: only Night Ferry's lyrics go on as far as "shore".
  await page.getByTestId('songs.search').fill('shore midnight');
  assert.deepEqual(await shown(), ['Night Ferry']);
  await page.getByTestId('songs.search').fill('nowhere to be found');
  await page.getByTestId('songs.search.empty').getByText('No songs match “nowhere to be found”.').waitFor();
  await page.getByTestId('songs.search').press('Escape');
  assert.equal((await shown()).length, 12);

  await page.getByTestId('songs.sort').selectOption('title');
  assert.deepEqual((await shown()).slice(0, 3), ['Anchor Down', LONG_TITLE, 'Fog Horn Blues']);
  await page.getByTestId('songs.sort').selectOption('created');
  assert.equal((await shown())[11], LONG_TITLE);

  // Opening a song and coming back finds the list as it was left.
  await page.getByTestId('songs.search').fill('tide');
  await page.getByTestId('songs.card').first().locator('.song-card-open').click();
  await page.getByTestId('editor.back').click();
  assert.equal(await page.getByTestId('songs.search').inputValue(), 'tide');
  assert.deepEqual(await shown(), ['Tide Table']);
  await context.close();
});

test("the service's register and reset pages look like the app in both themes and lead on", async () => {
  for (const colorScheme of ['dark', 'light']) {
    const context = await stack.browser.newContext({ viewport: { width: 800, height: 700 }, colorScheme });
    const page = await context.newPage();
    await page.goto(`${stack.serviceUrl}/auth/register`);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, colorScheme === 'dark' ? 'rgb(10, 14, 39)' : 'rgb(246, 245, 250)');
    await page.screenshot({ path: path.join(SHOTS, `service-register-${colorScheme}.png`) });
    // A wrong password length comes back on the same page, in the notice style, keeping the address.
    await page.fill('#email', `pages${Date.now()}@example.test`);
    await page.fill('#password', 'short');
    await page.evaluate(() => document.querySelector('#password').removeAttribute('minlength'));
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('alert').waitFor();
    await page.screenshot({ path: path.join(SHOTS, `service-register-error-${colorScheme}.png`) });
    await page.getByRole('link', { name: 'Reset it' }).click();
    await page.getByRole('heading', { name: 'Reset your password' }).waitFor();
    await page.screenshot({ path: path.join(SHOTS, `service-forgot-${colorScheme}.png`) });
    await page.getByRole('link', { name: 'Create an account' }).click();
    await page.getByRole('heading', { name: 'Create your account' }).waitFor();
    await context.close();
  }
});
