// The lyric editor in Chromium against the real service: what the writer
// sees drawn under the text (rhymes and stress from the service's own
// answers), completion, the word menu, and that none of it gets in the way of
// typing, saving, a huge paste or a service that goes away.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ARTIFACTS = path.join(ROOT, 'build/test-artifacts/editor');
mkdirSync(ARTIFACTS, { recursive: true });

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

const password = 'a long enough password';

/** A new account whose preferences and one song are set through the service, signed in with that song open. */
async function openSong({ lyrics = '', title = 'Night Song', editor = {}, appearance, viewport = { width: 1280, height: 800 } } = {}) {
  const email = uniqueEmail('editor');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title, lyrics });
  await stack.call(token, 'user.patchPreferences', {
    editor,
    general: { autoSaveIdleSeconds: 1 },
    ...(appearance ? { appearance } : {}),
  });
  // The word engine loads on its first lookup; a writer's first pause should not wait for that.
  await stack.call(token, 'rhyme.getStressPatterns', { words: ['warm'] }, 'query');
  const context = await stack.browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await stack.signIn(page, email, password);
  await page.getByTestId('songs.card').filter({ hasText: title }).getByRole('button', { name: new RegExp(title) }).click();
  await page.getByTestId('editor.lyrics').waitFor();
  return { page, context, token, errors };
}

const lyrics = (page) => page.getByTestId('editor.lyrics');
const spanTexts = (page, cls) => page.evaluate((c) => [...document.querySelectorAll(`.lyrics-overlay .${c}`)].map((s) => s.textContent), cls);
const waitForSpans = (page, cls, want) =>
  page.waitForFunction(
    ([c, w]) => {
      const got = [...document.querySelectorAll(`.lyrics-overlay .${c}`)].map((s) => s.textContent);
      return w.every((x) => got.includes(x));
    },
    [cls, want],
    { timeout: 15_000 },
  );

test('rhyme spans and stress underlines come from the service, and autosave still happens', async () => {
  const { page, context, token, errors } = await openSong({ editor: { rhymeHighlighting: true, syllableStressHighlighting: true } });
  await lyrics(page).click();
  const text = '[Verse]\nI walked alone into the night\nThe city hummed a quiet light\nand nothing here was mine to keep';
  await page.keyboard.type(text);
  await waitForSpans(page, 'rhyme-hl', ['night', 'light']);

  // Exactly the line ends the service groups, and exactly the words it gives a primary stress.
  const ends = ['night', 'light', 'keep'];
  const groups = await stack.call(token, 'rhyme.analyzeLineEndRhymes', { words: ends }, 'query');
  assert.deepEqual((await spanTexts(page, 'rhyme-hl')).sort(), ends.filter((w) => groups[w]).sort());
  const words = [...new Set(text.match(/[A-Za-z']+/g).map((w) => w.toLowerCase()))];
  const patterns = await stack.call(token, 'rhyme.getStressPatterns', { words }, 'query');
  const stressed = text.match(/[A-Za-z']+/g).filter((w) => patterns[w.toLowerCase()]?.includes('1'));
  assert.ok(stressed.length > 5, 'the service stresses most of these words');
  await page.waitForFunction((n) => document.querySelectorAll('.lyrics-overlay .stress-primary').length === n, stressed.length, { timeout: 15_000 });
  assert.deepEqual(await spanTexts(page, 'stress-primary'), stressed);
  // The writer's colour setting (default purple) at alpha 40 paints the rhyme.
  const bg = await page.evaluate(() => getComputedStyle(document.querySelector('.lyrics-overlay .rhyme-hl')).backgroundColor);
  assert.equal(bg, 'rgba(157, 78, 221, 0.25)');
  // The field's own text turns transparent so the overlay's copy is what shows.
  assert.equal(await lyrics(page).evaluate((el) => getComputedStyle(el).color), 'rgba(0, 0, 0, 0)');

  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 15_000 });
  const stored = await stack.call(token, 'song.list', undefined, 'query');
  assert.equal(stored[0].lyrics, `${text}\n`);
  await page.screenshot({ path: path.join(ARTIFACTS, 'browser-highlighting-dark.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('header completion with Enter, and word completion after "lo"', async () => {
  const { page, context, errors } = await openSong({ lyrics: '[Chorus]\nhold on\n' });
  await lyrics(page).click();
  await page.keyboard.press('Control+End');

  await page.keyboard.type('[ch');
  const list = page.getByRole('listbox', { name: 'Word suggestions' });
  await list.waitFor();
  assert.deepEqual(await list.getByRole('option').allTextContents(), ['[Chorus 2]']);
  await page.keyboard.press('Enter');
  assert.equal(await lyrics(page).inputValue(), '[Chorus]\nhold on\n[Chorus 2]\n');
  assert.equal(await list.count(), 0);

  // A bracket after other text offers nothing.
  await page.keyboard.type('so [ve');
  await page.waitForTimeout(500);
  assert.equal(await page.getByRole('option').filter({ hasText: '[Verse]' }).count(), 0);
  await page.keyboard.press('Enter');

  await page.keyboard.type('lo');
  await list.waitFor({ timeout: 10_000 });
  const offered = await list.getByRole('option').allTextContents();
  assert.ok(offered.length >= 2 && offered.length <= 8, `between 2 and 8 words: ${offered}`);
  assert.ok(offered.every((w) => w.toLowerCase().startsWith('lo') && w.length > 2), `${offered}`);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  assert.equal(await lyrics(page).inputValue(), `[Chorus]\nhold on\n[Chorus 2]\nso [ve\n${offered[1]}`);
  assert.equal(await lyrics(page).evaluate((el) => [el.selectionStart, el.value.length]).then(([a, b]) => a === b), true, 'caret after the word');

  // Moving away before the answer comes leaves the list closed.
  await page.keyboard.type(' lo');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.waitForTimeout(1000);
  assert.equal(await list.count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the word menu opens on a word, not on a one-letter word, by key and by pointer', async () => {
  const { page, context } = await openSong({ lyrics: 'I love a song' });
  const menu = page.getByTestId('editor.word-menu');
  await lyrics(page).click();
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+F10');
  await menu.waitFor();
  assert.match(await menu.textContent(), /love/);
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);

  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 7; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+F10');
  await page.waitForTimeout(200);
  assert.equal(await menu.count(), 0, 'no menu on "a"');

  // The pointer's gesture, on the word "song" as drawn.
  const at = await page.evaluate(() => {
    const line = document.querySelector('.lyrics-overlay .overlay-line');
    const node = [...line.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.includes('song'));
    const r = document.createRange();
    const i = node.textContent.indexOf('song');
    r.setStart(node, i + 1);
    r.setEnd(node, i + 3);
    const b = r.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
  });
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await menu.waitFor();
  assert.match(await menu.textContent(), /song/);
  const box = await menu.boundingBox();
  assert.ok(Math.abs(box.x - at.x) <= 1 && Math.abs(box.y - at.y) <= 1, 'at the pointer');
  await page.mouse.click(10, 10);
  assert.equal(await menu.count(), 0);
  await context.close();
});

/** Rectangles of the overlay's rhyme spans beside those of the same characters in a mirror of the field (its own styles, its text). */
const ALIGNMENT = () => {
  const ta = document.querySelector('[data-testid="editor.lyrics"]');
  const cs = getComputedStyle(ta);
  const mirror = document.createElement('div');
  for (const p of ['boxSizing', 'width', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth', 'borderStyle', 'fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'letterSpacing', 'wordSpacing', 'tabSize', 'whiteSpace', 'overflowWrap', 'wordBreak', 'textTransform', 'textIndent', 'fontVariantLigatures']) {
    mirror.style[p] = cs[p];
  }
  const tr = ta.getBoundingClientRect();
  Object.assign(mirror.style, { position: 'fixed', left: `${tr.left}px`, top: `${tr.top - ta.scrollTop}px`, visibility: 'hidden', overflow: 'hidden' });
  // The field's content width excludes a scroll bar; so does the mirror's.
  mirror.style.width = `${ta.clientWidth + parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth)}px`;
  const spans = [...document.querySelectorAll('.lyrics-overlay .rhyme-hl')];
  const text = ta.value;
  const out = [];
  let from = 0;
  for (const s of spans) {
    const word = s.textContent;
    const at = text.indexOf(word, from);
    from = at + word.length;
    mirror.textContent = '';
    mirror.append(text.slice(0, at));
    const mark = document.createElement('span');
    mark.textContent = word;
    mirror.append(mark, text.slice(at + word.length) + ' ');
    document.body.append(mirror);
    const m = mark.getClientRects()[0];
    const o = s.getClientRects()[0];
    out.push({ word, overlay: { x: o.left, y: o.top, w: o.width }, mirror: { x: m.left, y: m.top, w: m.width } });
    mirror.remove();
  }
  return out;
};

for (const [fontSize, theme] of [
  [16, 'dark'],
  [28, 'light'],
]) {
  test(`highlight boxes sit over their characters at ${fontSize} px, with a long wrapped line (${theme})`, async () => {
    const long = 'we drove along the river road past every shuttered store and every empty lot until the morning found us far from home tonight';
    const text = `[Verse 1]\nI walked alone into the night\n\tThe city hummed a quiet light\n${long}\n\n[Chorus]\nhold on hold on   bright`;
    const { page, context, errors } = await openSong({
      lyrics: text,
      editor: { rhymeHighlighting: true, showLineNumbers: true, showStructureLabels: true, sectionColorCoding: true, showWhitespace: true, showLineEndings: true, syllableStressHighlighting: true },
      appearance: { editorFontSize: fontSize, theme },
      viewport: { width: 1100, height: 760 },
    });
    await lyrics(page).click();
    await page.keyboard.press('Control+End');
    await waitForSpans(page, 'rhyme-hl', ['night', 'light', 'tonight', 'bright']);
    // The long line really wraps: its rhyme is on a later row than the line starts.
    const rows = await page.evaluate(() => {
      const lines = [...document.querySelectorAll('.lyrics-overlay .overlay-line')];
      const lh = parseFloat(getComputedStyle(lines[3]).lineHeight);
      return lines[3].getBoundingClientRect().height / lh;
    });
    assert.ok(Math.round(rows) >= 2, `the long line wraps (${rows} rows)`);
    const boxes = await page.evaluate(ALIGNMENT);
    assert.equal(boxes.length, 4);
    for (const b of boxes) {
      for (const k of ['x', 'y', 'w']) assert.ok(Math.abs(b.overlay[k] - b.mirror[k]) <= 1, `${b.word} ${k}: overlay ${b.overlay[k]} vs field ${b.mirror[k]}`);
    }
    await page.screenshot({ path: path.join(ARTIFACTS, `browser-alignment-${fontSize}px-${theme}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('a 100,000-character paste loses nothing and does not freeze the page', async () => {
  const { page, context, errors } = await openSong({ editor: { rhymeHighlighting: true, syllableStressHighlighting: true, showLineNumbers: true } });
  const line = (i) => `line ${i} of the long night we sang until the light`;
  let big = '';
  for (let i = 0; big.length < 100_000; i++) big += `${line(i)}\n`;
  big = big.slice(0, 100_000);
  await lyrics(page).click();
  await page.keyboard.type('ab');
  await page.keyboard.press('ArrowLeft');
  // A real paste from the clipboard, between two typed letters.
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: stack.origin });
  await page.evaluate((t) => navigator.clipboard.writeText(t), big);
  // What the paste and the keys after it cost against the scaled goals is
  // bench/editor's to print; here a freeze of seconds is caught.
  const FREEZE_MS = 2_000;
  // From the paste to the next painted frame, measured in the page.
  await page.evaluate(() => {
    document.addEventListener(
      'paste',
      () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => (window.__pasteCost = performance.now() - t0), 0));
      },
      { once: true, capture: true },
    );
  });
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.lyrics"]').value.length === 100_002);
  assert.equal(await lyrics(page).inputValue(), `a${big}b`);
  assert.equal(await lyrics(page).evaluate((el) => el.selectionStart), 100_001, 'the caret after the pasted text');
  const pasteCost = await page.waitForFunction(() => window.__pasteCost).then((h) => h.jsonValue());

  assert.ok(pasteCost < FREEZE_MS, `the paste held the page ${pasteCost.toFixed(0)} ms`);
  // Keys after the paste: from the key to the next painted frame.
  const costs = [];
  for (const ch of 'xyz') {
    costs.push(
      await page.evaluate(
        (c) =>
          new Promise((resolve) => {
            const t0 = performance.now();
            document.execCommand('insertText', false, c);
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          }),
        ch,
      ),
    );
  }
  const value = await lyrics(page).inputValue();
  assert.equal(value, `a${big}xyzb`);
  assert.ok(Math.max(...costs) < FREEZE_MS, `a key after the paste took ${costs.map((c) => c.toFixed(0)).join(', ')} ms`);
  // The overlay holds every line.
  assert.equal(await page.locator('.lyrics-overlay .overlay-line').count(), value.split('\n').length);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a service that goes away leaves the previous highlighting and never blocks typing; it comes back after a restart', async () => {
  const { page, context, token } = await openSong({ editor: { rhymeHighlighting: true } });
  await lyrics(page).click();
  await page.keyboard.type('alone into the night\na quiet light');
  await waitForSpans(page, 'rhyme-hl', ['night', 'light']);

  await stack.stopService();
  try {
    await page.keyboard.type('\nsee how bright');
    await page.waitForTimeout(1200);
    assert.deepEqual(await spanTexts(page, 'rhyme-hl'), ['night', 'light']);
    assert.equal(await lyrics(page).inputValue(), 'alone into the night\na quiet light\nsee how bright');
  } finally {
    await stack.startServiceAgain();
  }
  // A restarted service loads its word data again on the first lookup; that wait is the service's, not the editor's.
  await stack.call(token, 'rhyme.getStressPatterns', { words: ['warm'] }, 'query');
  // The next pause asks again and the new line end joins its group.
  await page.keyboard.type(' tonight');
  await waitForSpans(page, 'rhyme-hl', ['night', 'light', 'tonight']);
  await context.close();
});
