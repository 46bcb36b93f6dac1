// The word tools in a real browser against the real service and its word
// engine: the ZeziVudiz panel beside an open song, the Rhyme Dictionary, the
// word menu's look-up and the word bank. Requests are counted where the page
// sends them, so a lookup sent twice or a batch split in two shows.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';
import { startOpenAiFake } from '../fakes/openai-compatible.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(ROOT, 'build/test-artifacts/words');
const password = 'a long enough password';

const KEY = 'sk-words-test-1a2b3c4d';

// The writing assistant behind the service is a chat-completions fake on loopback, the one part that cannot run here.
let stack;
let ai;
before(async () => {
  ai = await startOpenAiFake({ apiKey: KEY, models: ['writer'] });
  ai.setDefault(() => 'hellfire, sapphire, bonfire, misfire');
  stack = await startStack({ serviceEnv: { SONGLOFT_AI_BASE_URL: ai.baseUrl, SONGLOFT_AI_API_KEY: KEY, SONGLOFT_AI_MODEL: 'writer' } });
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
  await ai?.close();
});

/** Every procedure the page asks the service, with its input, one entry per procedure of a batch. */
function recordRpc(page) {
  const sent = [];
  page.on('request', (req) => {
    const u = new URL(req.url());
    const at = u.pathname.indexOf('/api/trpc/');
    if (at < 0 || req.method() === 'OPTIONS') return;
    const procs = decodeURIComponent(u.pathname.slice(at + '/api/trpc/'.length)).split(',');
    const raw = req.method() === 'GET' ? u.searchParams.get('input') : req.postData();
    const body = raw ? JSON.parse(raw) : {};
    procs.forEach((proc, i) => sent.push({ proc, input: JSON.stringify(u.searchParams.has('batch') ? body[i] : body), batch: procs }));
  });
  return sent;
}
// Lookups only: generating metaphors is a request the writer makes each time.
const wordCalls = (sent) => sent.filter((s) => /^(rhyme|thesaurus|zezivudiz|ai)\./.test(s.proc) && !/analyzeLineEndRhymes|getStressPatterns|autocomplete|getMetaphors/.test(s.proc));
function assertNothingTwice(sent) {
  const seen = new Map();
  for (const s of wordCalls(sent)) seen.set(`${s.proc} ${s.input}`, (seen.get(`${s.proc} ${s.input}`) ?? 0) + 1);
  const twice = [...seen].filter(([, n]) => n > 1);
  assert.deepEqual(twice, [], 'a lookup was sent more than once');
}

/** A new account with one song and the given preferences, signed in with that song open. */
async function openSong({ lyrics = '', title = 'Night Song', prefs = {}, viewport = { width: 1360, height: 860 } } = {}) {
  const email = uniqueEmail('words');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title, lyrics });
  if (Object.keys(prefs).length) await stack.call(token, 'user.patchPreferences', prefs);
  // The word engine loads on its first lookup; the tests measure the tools, not that start.
  await stack.call(token, 'rhyme.getAllSuggestions', { word: 'warm' }, 'query');
  const context = await stack.browser.newContext({ viewport });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const sent = recordRpc(page);
  await stack.signIn(page, email, password);
  await openSongCard(page, title);
  return { page, context, token, errors, sent };
}
async function openSongCard(page, title) {
  await page.getByTestId('songs.card').filter({ hasText: title }).getByRole('button', { name: new RegExp(title) }).click();
  await page.getByTestId('editor.lyrics').waitFor();
}
const lyrics = (page) => page.getByTestId('editor.lyrics');
const panel = (page) => page.getByTestId('words.zezivudiz');
const tool = (page, name) => panel(page).getByRole('tab', { name, exact: true });
const body = (page) => panel(page).getByRole('tabpanel');

test('every ZeziVudiz tool answers for a common word and has its empty state for a nonsense word; words go in at the caret and into the bank', async () => {
  const { page, context, errors, sent } = await openSong({ lyrics: 'Dancing in the' });
  await lyrics(page).click();
  await page.keyboard.press('Control+End');

  const search = page.getByTestId('words.zezivudiz.search');
  await search.fill('Fire');
  await body(page).locator('[data-rhyme-row]').first().waitFor();
  // The five word lists travel in one request, whatever tool shows.
  const five = ['rhyme.getAllSuggestions', 'thesaurus.getSynonyms', 'zezivudiz.getAdjectives', 'zezivudiz.getAssociations', 'rhyme.getWordFamily'];
  const batch = sent.find((s) => s.proc === 'rhyme.getAllSuggestions' && s.input.includes('"fire"'));
  assert.deepEqual([...batch.batch].sort(), [...five].sort());

  const common = [
    ['Word Family', 'fired'],
    ['Slang', 'excellent'],
    ['Synonyms', 'flame'],
    ['Describes', 'smoldering'],
    ['Associated', 'dragon'],
    ['Idioms', 'iron in the fire'],
    ['Figures', 'Anadiplosis'],
  ];
  for (const [name, expected] of common) {
    await tool(page, name).click();
    await body(page).getByText(expected, { exact: false }).first().waitFor({ timeout: 10_000 });
  }
  // The tool list answers to the arrow keys and wraps around.
  await tool(page, 'Figures').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await tool(page, 'Rhymes').getAttribute('aria-selected'), 'true');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await tool(page, 'Figures').getAttribute('aria-selected'), 'true');

  // Metaphors come from the writing assistant on request; a failure shows the service's words and nothing invented.
  await tool(page, 'Metaphors').click();
  ai.fail(503, 'overloaded');
  await body(page).getByRole('button', { name: '✦ Generate' }).click();
  const failure = await body(page).getByRole('alert').textContent();
  assert.ok(failure.length > 0 && failure !== 'Error generating metaphors', failure);
  assert.equal(await body(page).getByTitle('Click to insert').count(), 0);
  ai.reply(JSON.stringify({ metaphors: ['Fire is a hungry animal'], similes: ['as restless as a flame'] }));
  await body(page).getByRole('button', { name: '✦ Generate' }).click();
  await body(page).getByRole('heading', { name: 'Similes' }).waitFor();
  assert.equal(await body(page).getByRole('alert').count(), 0);
  await body(page).getByRole('button', { name: 'as restless as a flame' }).click();
  assert.equal(await lyrics(page).inputValue(), 'Dancing in the as restless as a flame');
  await lyrics(page).fill('Dancing in the');
  await lyrics(page).press('Control+End');

  // A click on a rhyme puts it in at the caret; the arrow keys and Enter pick the next one.
  await tool(page, 'Rhymes').click();
  const rows = body(page).locator('[data-rhyme-row]');
  const [first, second] = [await rows.nth(0).getAttribute('data-word'), await rows.nth(1).getAttribute('data-word')];
  await rows.nth(0).locator('.rhyme-word').click();
  assert.equal(await lyrics(page).inputValue(), `Dancing in the ${first}`);
  await rows.nth(0).focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await lyrics(page).inputValue(), `Dancing in the ${first} ${second}`);

  // Two saved words, from two tools, found in the Bank with where they came from.
  await rows.nth(0).getByRole('button', { name: `Save ${first} to bank` }).click();
  await tool(page, 'Synonyms').click();
  await body(page).getByRole('button', { name: 'Save flame to bank' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.zz-chip-save.done').length >= 1);

  // A nonsense word: each tool says so in its own words.
  await search.fill('xqzvbn');
  for (const [name, text] of [
    ['Rhymes', 'No results.'],
    ['Word Family', 'No results.'],
    ['Synonyms', 'No results.'],
    ['Describes', 'No results.'],
    ['Associated', 'No results.'],
    ['Slang', 'No slang found.'],
    ['Idioms', 'No idioms found.'],
    ['Figures', 'No figures of speech found.'],
  ]) {
    await tool(page, name).click();
    await body(page).getByText(text, { exact: true }).waitFor({ timeout: 10_000 });
  }
  // A two-letter query asks slang but not the five lists.
  await tool(page, 'Slang').click();
  await search.fill('ok');
  await body(page).getByText(/No slang found\.|Searching…/).first().waitFor();
  await page.waitForTimeout(600);
  assert.ok(sent.some((s) => s.proc === 'zezivudiz.searchSlang' && s.input.includes('"ok"')));
  assert.ok(!sent.some((s) => s.proc === 'rhyme.getAllSuggestions' && s.input.includes('"ok"')));

  // The Bank tab: both saved words, a search, an insert and a delete.
  await page.getByRole('tab', { name: 'Bank' }).click();
  const bank = page.getByTestId('words.bank');
  const entries = bank.getByTestId('words.bank.entry');
  await entries.nth(1).waitFor();
  assert.deepEqual((await entries.allTextContents()).map((t) => t.replace(/\s+/g, ' ')).sort(), [`${first}Rhyme of fire`, 'flameSynonym of fire'].sort());
  const listCalls = () => sent.filter((s) => s.proc === 'wordbank.list').map((s) => s.input);
  const before = listCalls().length;
  await bank.getByLabel('Search word bank').pressSequentially('fla', { delay: 40 });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="words.bank.entry"]').length === 1);
  assert.deepEqual(listCalls().slice(before), ['{"json":{"search":"fla"}}'], 'one request, after the last keystroke');
  await bank.getByRole('button', { name: 'Insert flame' }).click();
  assert.equal(await lyrics(page).inputValue(), `Dancing in the ${first} ${second} flame`);
  await bank.getByLabel('Search word bank').fill('');
  await entries.nth(1).waitFor();
  await bank.getByRole('button', { name: 'Delete flame' }).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="words.bank.entry"]').length === 1);
  assert.match(await entries.first().textContent(), new RegExp(first));

  assertNothingTwice(sent);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Rhyme Dictionary: search, group, sort, filter by syllables, page, pick with the keyboard into the open song, remember searches and choices', async () => {
  const { page, context, errors, sent } = await openSong({ lyrics: 'Set my heart on', prefs: { rhyme: { maxResultsPerType: 5 }, ai: { enabled: true, autoRhymeSuggestions: true } } });
  await lyrics(page).click();
  await page.keyboard.press('Control+End');
  await page.getByRole('button', { name: 'Rhyme Dictionary' }).click();
  const dict = page.getByTestId('words.dictionary');
  const search = page.getByTestId('words.dictionary.search');
  await dict.getByText('Type a word to find rhymes').waitFor();
  await search.fill('fire');
  const section = (id) => dict.locator(`[data-section="${id}"]`);
  const rowWords = (loc) => loc.locator('[data-rhyme-row]').evaluateAll((els) => els.map((e) => e.dataset.word));
  await section('perfect').locator('[data-rhyme-row]').first().waitFor();
  assert.equal((await rowWords(section('perfect'))).length, 5);

  // Paging asks again with the larger limit and shows 25 more.
  await section('perfect').getByRole('button', { name: 'Show 25 more Perfect results' }).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-section="perfect"] [data-rhyme-row]').length > 5);
  assert.ok(sent.some((s) => s.proc === 'rhyme.getAllSuggestionsWithFallback' && s.input.includes('"limit":30')));
  const widened = (await rowWords(section('perfect'))).length;
  assert.ok(widened > 5 && widened <= 30, String(widened));
  // "Show all" asks for as many as the whole list may hold.
  await section('perfect').getByRole('button', { name: 'Show all Perfect results' }).click();
  await page.waitForFunction(() => !document.querySelector('[data-testid="words.dictionary"] .spinner'));
  assert.ok(sent.some((s) => s.proc === 'rhyme.getAllSuggestionsWithFallback' && s.input.includes('"limit":150')));
  assert.ok((await rowWords(section('perfect'))).length >= widened);

  // The assistant's rhymes that the lists do not already show.
  const extra = await section('ai').locator('.zz-chip-word').allTextContents();
  const listed = (await rowWords(dict)).map((w) => w.toLowerCase());
  assert.ok(extra.length > 0 && extra.every((w) => !listed.includes(w.toLowerCase())), extra.join());

  // Display modes and sorts, written back to the preferences.
  await dict.getByLabel('Group').selectOption('flat');
  await section('results').waitFor();
  assert.equal(await section('perfect').count(), 0);
  await dict.getByLabel('Group').selectOption('syllables');
  await section('perfect').getByRole('heading', { name: /^\d+ syllables?$/ }).first().waitFor();
  await dict.getByLabel('Group').selectOption('grouped');
  await dict.getByLabel('Sort').selectOption('alphabetical');
  const sorted = await rowWords(section('near'));
  assert.deepEqual(sorted, [...sorted].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));

  // The syllable filter keeps one count everywhere; choosing it again clears it.
  const chip = dict.getByRole('group', { name: 'Syllables' }).getByRole('button', { name: '2 syl' });
  await chip.click();
  const badges = await dict.locator('[data-rhyme-row] .rhyme-badge').allTextContents();
  assert.ok(badges.length > 0 && badges.every((b) => b === '2 syl'), badges.join());
  await chip.click();
  assert.equal(await chip.getAttribute('aria-pressed'), 'false');

  // Keyboard: down from the search to the first row, down again, Enter inserts into the open song.
  await search.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const picked = await page.evaluate(() => document.activeElement?.dataset.word);
  const firstTwo = await rowWords(section('perfect'));
  assert.equal(picked, firstTwo[1]);
  // c copies the focused word, b saves it; Enter inserts it.
  await page.keyboard.press('c');
  await page.waitForFunction((w) => navigator.clipboard.readText().then((t) => t === w), picked);
  await page.keyboard.press('b');
  await dict.locator(`[data-rhyme-row][data-word="${picked}"] .row-button.save.done`).first().waitFor();
  await page.keyboard.press('Enter');
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'words.dictionary.search');

  // Recent searches: Love then love leaves one entry, first.
  await search.fill('Love');
  await section('perfect').locator('[data-rhyme-row]').first().waitFor();
  await page.waitForTimeout(400);
  await search.fill('love');
  await page.waitForTimeout(400);
  await search.fill('');
  const recent = dict.getByLabel('Recent searches');
  await recent.waitFor();
  // No chips of the last answer stay up for an empty search.
  assert.equal(await dict.getByRole('group', { name: 'Syllables' }).count(), 0);
  assert.deepEqual(await recent.getByRole('button').allTextContents(), ['love', 'fire', 'Clear recent']);
  await recent.getByRole('button', { name: 'fire' }).click();
  assert.equal(await search.inputValue(), 'fire');

  // A space switches to multi-syllable once, with its notice and the echo of the matched syllables.
  await search.fill('broken');
  await search.press('End');
  await search.pressSequentially(' heart');
  await dict.getByText('Switched to multi-syllable mode — phrase rhymes need it.').waitFor();
  await dict.getByText(/^Rhyming on:/).waitFor();
  await section('matches').waitFor();
  assert.match(await section('matches').locator('h2').textContent(), /^\d-Syllable Matches$/);
  await dict.getByRole('button', { name: 'Word', exact: true }).click();
  await search.pressSequentially('s');
  await page.waitForTimeout(300);
  assert.equal(await dict.getByRole('button', { name: 'Word', exact: true }).getAttribute('aria-pressed'), 'true');

  // The chosen word waited for the song; the sort and grouping stay chosen.
  await page.getByRole('button', { name: 'Your Songs' }).click();
  await openSongCard(page, 'Night Song');
  await page.waitForFunction((w) => document.querySelector('[data-testid="editor.lyrics"]')?.value === `Set my heart on ${w}`, picked);
  await page.reload();
  await page.getByTestId('songs.list').waitFor();
  await page.getByRole('button', { name: 'Rhyme Dictionary' }).click();
  assert.equal(await dict.getByLabel('Sort').inputValue(), 'alphabetical');
  assert.equal(await dict.getByLabel('Group').inputValue(), 'grouped');

  assertNothingTwice(sent);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the word menu looks a word up and the chosen rhyme replaces it', async () => {
  const { page, context, errors } = await openSong({ lyrics: 'my heart is on fire tonight' });
  await lyrics(page).click();
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 16; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'Look up "fire"' }).click();
  const pop = page.getByTestId('words.lookup');
  await pop.getByRole('tab', { name: /Rhymes/ }).waitFor();
  assert.match(await pop.getByRole('tab', { name: /Synonyms/ }).textContent(), /Synonyms\s*\d+/);
  await pop.getByRole('tab', { name: /Synonyms/ }).click();
  await pop.getByRole('button', { name: 'flame', exact: true }).click();
  assert.equal(await pop.count(), 0);
  assert.equal(await lyrics(page).inputValue(), 'my heart is on flame tonight');

  // Escape closes it without a change.
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'Look up "tonight"' }).click();
  await pop.getByRole('heading', { name: 'Perfect Rhymes' }).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await pop.count(), 0);
  assert.equal(await lyrics(page).inputValue(), 'my heart is on flame tonight');
  assert.deepEqual(errors, []);
  await context.close();
});

test('bad input: 500 characters, emoji and punctuation show the empty state, raise no toasts and send nothing twice', async () => {
  const { page, context, errors, sent } = await openSong();
  const toastCount = () => page.getByTestId('shell.toast').count();
  const search = page.getByTestId('words.zezivudiz.search');
  for (const text of ['x'.repeat(500), '🔥', '🔥🔥🔥', '!!!', '?!.,;']) {
    await search.fill(text);
    await page.waitForTimeout(700);
    for (const [name, empty] of [
      ['Rhymes', /^(No results\.)$/],
      ['Slang', /^No slang found\.$/],
    ]) {
      await tool(page, name).click();
      await body(page).getByText(empty).waitFor({ timeout: 10_000 });
    }
    assert.equal(await toastCount(), 0, `no toast for ${text.slice(0, 10)}`);
  }
  assert.equal((await search.inputValue()).length, 5);
  assert.ok(!sent.some((s) => s.input.includes('x'.repeat(101))), 'nothing longer than the service takes is sent');

  await page.getByRole('button', { name: 'Rhyme Dictionary' }).click();
  const dsearch = page.getByTestId('words.dictionary.search');
  const dict = page.getByTestId('words.dictionary');
  // Cut to the field's 100 characters; what the engine makes of a run of x's is its own (it may hear "zoo" in it), but it is an answer, not a failure.
  await dsearch.fill('x'.repeat(500));
  assert.equal((await dsearch.inputValue()).length, 100);
  await dict.locator('[data-section], .empty-state').first().waitFor({ timeout: 10_000 });
  await page.waitForFunction(() => !document.querySelector('[data-testid="words.dictionary"] .spinner'));
  assert.equal(await dict.getByRole('alert').count(), 0);
  for (const text of ['🔥', '!!!']) {
    await dsearch.fill(text);
    await dict.getByText(`No rhymes found for “${text}”`).waitFor({ timeout: 10_000 });
  }
  assert.equal(await toastCount(), 0);
  assert.ok(!sent.some((s) => s.input.includes('x'.repeat(101))), 'nothing longer than the service takes is sent');
  assertNothingTwice(sent);
  assert.deepEqual(errors, []);
  await context.close();
});

for (const theme of ['dark', 'light']) {
  test(`screenshots of the panel and the dictionary (${theme})`, async () => {
    const { page, context } = await openSong({ lyrics: 'Hold on to your heart\nwhen the night comes', prefs: { appearance: { theme }, rhyme: { showConfidenceScores: true } } });
    await page.getByTestId('words.zezivudiz.search').fill('heart');
    await body(page).locator('[data-rhyme-row]').nth(3).waitFor();
    await page.screenshot({ path: path.join(SHOTS, `panel-rhymes-${theme}.png`) });
    await tool(page, 'Synonyms').click();
    await body(page).locator('.zz-chip').first().waitFor();
    await page.locator('.tool-panel').screenshot({ path: path.join(SHOTS, `panel-synonyms-${theme}.png`) });
    await page.getByRole('button', { name: 'Rhyme Dictionary' }).click();
    await page.getByTestId('words.dictionary.search').fill('heart');
    await page.locator('[data-section="perfect"] [data-rhyme-row]').first().waitFor();
    await page.keyboard.press('ArrowDown');
    await page.screenshot({ path: path.join(SHOTS, `dictionary-${theme}.png`) });
    await context.close();
  });
}

test('a lookup that fails while the service is away shows its message and Retry, which asks again once it is back', async () => {
  const { page, context, errors, sent } = await openSong();
  await page.getByRole('button', { name: 'Rhyme Dictionary' }).click();
  const dict = page.getByTestId('words.dictionary');
  await page.getByTestId('words.dictionary.search').fill('night');
  await dict.locator('[data-section="perfect"] [data-rhyme-row]').first().waitFor();

  await stack.stopService();
  await page.getByTestId('words.dictionary.search').fill('heart');
  const alert = dict.getByRole('alert');
  await alert.waitFor({ timeout: 15_000 });
  assert.equal(await alert.locator('p').textContent(), 'Unable to reach the server. Please check your internet connection and try again.');
  assert.equal(await page.getByTestId('words.dictionary.search').inputValue(), 'heart', 'the query stays');

  await stack.startServiceAgain();
  const asked = sent.filter((s) => s.input.includes('"heart"')).length;
  await alert.getByRole('button', { name: 'Retry' }).click();
  await dict.locator('[data-section="perfect"] [data-rhyme-row]').first().waitFor({ timeout: 15_000 });
  assert.equal(await alert.count(), 0);
  assert.ok(sent.filter((s) => s.input.includes('"heart"')).length > asked);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a bank save or delete whose answer is lost after the service applied it still shows what the bank holds', async () => {
  const { page, context, errors } = await openSong({ lyrics: 'Into the' });
  // The request reaches the service and is carried out; the page never hears back.
  const loseAnswers = (proc) =>
    page.route(`**/api/trpc/${proc}**`, async (route) => {
      await route.fetch();
      await route.abort('connectionreset');
    });
  await loseAnswers('wordbank.create');
  await page.getByTestId('words.zezivudiz.search').fill('fire');
  await tool(page, 'Synonyms').click();
  await body(page).getByRole('button', { name: 'Save flame to bank' }).click();
  await body(page).locator('.zz-chip-save.done').first().waitFor({ timeout: 10_000 });

  await loseAnswers('wordbank.delete');
  await page.getByRole('tab', { name: 'Bank' }).click();
  const bank = page.getByTestId('words.bank');
  await bank.getByRole('button', { name: 'Insert flame' }).waitFor();
  await bank.getByRole('button', { name: 'Delete flame' }).click();
  await bank.getByText('No saved words yet. Tap the bookmark icon on any ZeziVudiz result to save it here.').waitFor({ timeout: 10_000 });
  assert.equal(await bank.getByRole('alert').count(), 0, 'no error for a delete that happened');
  assert.deepEqual(errors, []);
  await context.close();
});
