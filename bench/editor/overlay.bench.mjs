// The editor in Chromium against the real service: what one typed character
// costs from the key to the next painted frame (React re-rendering the
// overlay, layout included) in a 200-line lyric with every decoration on, and
// what a 100,000-character paste and the keys after it cost, beside goals
// scaled linearly from the 200-line ones. Prints figures; asserts only that
// no text was lost.
// Run: node bench/editor/overlay.bench.mjs
import assert from 'node:assert/strict';
import { startStack, uniqueEmail } from '../../tests/browser/harness.mjs';
import { benchLyric, stats } from './lyric.mjs';

const GOAL_P95_MS = 16;
const GOAL_ANALYSIS_MS = 8;
const KEYS = 150;

// The work one key causes: the field's input event, React's render and commit
// of the overlay (both run inside the event) and the layout they leave, forced
// at once. Waiting for the next frame would add up to a frame of idle time.
const keyWork = (page, ch) =>
  page.evaluate(
    (c) => {
      const t0 = performance.now();
      document.execCommand('insertText', false, c);
      void document.querySelector('.lyrics-overlay-lines')?.getBoundingClientRect();
      void document.activeElement.getBoundingClientRect();
      return performance.now() - t0;
    },
    ch,
  );

const keyToFrame = (page, ch) =>
  page.evaluate(
    (c) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        document.execCommand('insertText', false, c);
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      }),
    ch,
  );

const stack = await startStack();
try {
  const password = 'a long enough password';
  const email = uniqueEmail('bench-editor');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  const lyric = benchLyric(200);
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Bench', lyrics: lyric });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Paste', lyrics: '' });
  await stack.call(token, 'user.patchPreferences', {
    editor: {
      rhymeHighlighting: true, syllableStressHighlighting: true, sectionColorCoding: true, focusMode: true, matchingWordHighlight: true,
      showWhitespace: true, showLineEndings: true, showLineNumbers: true, showStructureLabels: true,
    },
    general: { autoSave: false },
  });
  await stack.call(token, 'rhyme.getStressPatterns', { words: ['warm'] }, 'query');
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  let page = await context.newPage();
  await stack.signIn(page, email, password);

  const open = async (title) => {
    await page.getByTestId('songs.card').filter({ hasText: title }).getByRole('button', { name: new RegExp(title) }).click();
    await page.getByTestId('editor.lyrics').waitFor();
  };

  await open('Bench');
  let field = page.getByTestId('editor.lyrics');
  await field.click();
  await field.evaluate((el) => el.setSelectionRange(Math.floor(el.value.length / 2), Math.floor(el.value.length / 2)));
  // The service's answers are in before measuring: the figures are the typing, not the first paint of the highlights.
  await page.waitForFunction(() => document.querySelectorAll('.lyrics-overlay .rhyme-hl').length > 20, null, { timeout: 30_000 });
  for (let i = 0; i < 20; i++) await keyWork(page, 'a');
  const samples = [];
  const frames = [];
  for (let i = 0; i < KEYS; i++) samples.push(await keyWork(page, 'lyric words '[i % 12]));
  for (let i = 0; i < KEYS; i++) frames.push(await keyToFrame(page, 'lyric words '[i % 12]));
  const s = stats(samples);
  const f = stats(frames);
  console.log(`overlay re-render per typed character, 200-line lyric (${lyric.length} chars, all decorations on), ${KEYS} keys:`);
  console.log(`  render + layout p95 ${s.p95.toFixed(1)} ms (goal < ${GOAL_P95_MS} ms)  median ${s.median.toFixed(1)} ms  max ${s.max.toFixed(1)} ms`);
  console.log(`  key to painted frame p95 ${f.p95.toFixed(1)} ms  median ${f.median.toFixed(1)} ms`);

  // The same keys in a bare text area holding the same text: what the browser costs without any of ours.
  const bare = await context.newPage();
  await bare.setContent('<textarea style="width:560px;height:520px;font:16px/1.7 sans-serif;padding:16px 20px"></textarea>');
  await bare.fill('textarea', lyric);
  await bare.click('textarea');
  await bare.evaluate(() => document.querySelector('textarea').setSelectionRange(3000, 3000));
  const base = [];
  const baseFrames = [];
  for (let i = 0; i < KEYS; i++) base.push(await keyWork(bare, 'lyric words '[i % 12]));
  for (let i = 0; i < KEYS; i++) baseFrames.push(await keyToFrame(bare, 'lyric words '[i % 12]));
  const b = stats(base);
  const bf = stats(baseFrames);
  console.log(`  bare text area, same text: render + layout p95 ${b.p95.toFixed(1)} ms  median ${b.median.toFixed(1)} ms; key to painted frame p95 ${bf.p95.toFixed(1)} ms  median ${bf.median.toFixed(1)} ms`);

  await context.close();
  // A fresh window for the paste, so the typing above leaves nothing behind.
  const context2 = await stack.browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context2.newPage();
  await stack.signIn(page, email, password);
  await open('Paste');
  field = page.getByTestId('editor.lyrics');
  await field.click();
  let big = '';
  for (let i = 0; big.length < 100_000; i++) big += `line ${i} of the long night we sang until the light\n`;
  big = big.slice(0, 100_000);
  await context2.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: stack.origin });
  await page.evaluate((t) => navigator.clipboard.writeText(t), big);
  await page.evaluate(() => {
    document.addEventListener('paste', () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => (window.__pasteCost = performance.now() - t0), 0));
    }, { once: true, capture: true });
  });
  await page.keyboard.press('Control+V');
  const paste = await page.waitForFunction(() => window.__pasteCost).then((h) => h.jsonValue());
  await page.waitForTimeout(1500);
  const after = [];
  for (let i = 0; i < 20; i++) after.push(await keyToFrame(page, 'x'));
  assert.equal(await field.inputValue(), big + 'x'.repeat(20));
  const scale = 100_000 / lyric.length;
  const a = stats(after);
  console.log(`100,000-character paste (${big.split('\n').length} lines): ${paste.toFixed(0)} ms to the next frame (goal scaled ×${scale.toFixed(1)}: < ${((GOAL_ANALYSIS_MS + GOAL_P95_MS) * scale).toFixed(0)} ms)`);
  console.log(`  keys after it: median ${a.median.toFixed(0)} ms  p95 ${a.p95.toFixed(0)} ms  (goal scaled: < ${(GOAL_P95_MS * scale).toFixed(0)} ms)`);

  // The browser's own floor: the same paste into a bare text area of the
  // same size and font on the same origin, with nothing of ours listening.
  await page.evaluate(() => {
    const font = getComputedStyle(document.querySelector('[data-testid="editor.lyrics"]')).font;
    document.body.innerHTML = '<textarea id="bare" style="width:600px;height:500px"></textarea>';
    const bare = document.getElementById('bare');
    bare.style.font = font;
    bare.focus();
    document.addEventListener('paste', () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => (window.__barePasteCost = performance.now() - t0), 0));
    }, { once: true, capture: true });
  });
  await page.keyboard.press('Control+V');
  const barePaste = await page.waitForFunction(() => window.__barePasteCost).then((h) => h.jsonValue());
  assert.equal(await page.locator('#bare').inputValue(), big);
  console.log(`  bare text area, same paste: ${barePaste.toFixed(0)} ms to the next frame`);
  await context2.close();
} finally {
  await stack.stop();
}
