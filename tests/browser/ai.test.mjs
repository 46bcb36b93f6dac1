// The AI panel in a browser against the real service, whose writing assistant
// talks to a recording fake chat-completions server on loopback: a suggested
// line inserted at the caret, a song generated into an empty draft with its
// labels kept, a two-turn chat; then the same app after the service restarts
// without a backend shows the service's plain refusal and nothing to insert.
// Screenshots in both themes land in build/test-artifacts/ai/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';
import { startOpenAiFake, textOf } from '../fakes/openai-compatible.mjs';
import { printedLyricsImage } from './transfer-fixtures.mjs';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = process.env.SONGLOFT_SCREENSHOT_DIR ?? path.join(ROOT, 'build/test-artifacts/ai');
const password = 'a long enough password';
const KEY = 'sk-browser-test-5e6f7a8b9c0d';

let stack;
let fake;
before(async () => {
  fake = await startOpenAiFake({ apiKey: KEY, models: ['writer', 'reader'] });
  stack = await startStack({
    serviceEnv: { SONGLOFT_AI_BASE_URL: fake.baseUrl, SONGLOFT_AI_API_KEY: KEY, SONGLOFT_AI_MODEL: 'writer', SONGLOFT_AI_VISION_MODEL: 'reader' },
  });
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
  await fake?.close();
});

const lyrics = (page) => page.getByTestId('editor.lyrics');
const card = (page, id) => page.getByTestId(`ai.card.${id}`);
const userText = (req) => req.body.messages.filter((m) => m.role === 'user').map((m) => textOf(m.content)).join('\n');

async function signedIn(prefix, { dark = false } = {}) {
  const email = uniqueEmail(prefix);
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'system' }, ai: { preferredTone: 'introspective', preferredLanguage: '' } });
  const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 }, colorScheme: dark ? 'dark' : 'light' });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  return { token, context, page };
}

async function openAiTab(page) {
  await page.locator('#panel-tab-ai').click();
  await page.getByRole('heading', { name: '✨ AI Assist' }).waitFor();
}

async function shoot(page, name, target = '.tool-panel') {
  const panel = page.locator(target);
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((s) => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === s, scheme);
    await panel.screenshot({ path: path.join(SHOTS, `${name}-${scheme}.png`) });
  }
}

const SONG = '[Verse 1]\nStreetlights hum on Mercer Lane\nI count the windows in the rain\n';

test('a suggested line goes into the song at the caret, asked with the song, its details and the tone', async () => {
  const { token, context, page } = await signedIn('ai-line');
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Mercer Lane', lyrics: SONG, genre: 'Indie folk', key: 'D minor', bpm: 72 });
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Mercer Lane' }).getByRole('button', { name: /Mercer Lane/ }).click();
  await lyrics(page).click();
  await page.keyboard.press('Control+End');
  await openAiTab(page);

  assert.equal(await page.getByTestId('ai.tone').inputValue(), 'introspective', 'the tone starts at the preferred one');
  await page.getByTestId('ai.tone').selectOption({ label: 'Dark' });
  // Only the first card is open at first.
  assert.deepEqual(await page.locator('.ai-card-head button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-expanded'))), ['true', 'false', 'false', 'false', 'false']);

  fake.reset();
  fake.reply('Here are a few:\n1. The gutters sing a borrowed tune\n2.\n3. My coat still smells of you\nHope these help!');
  const run = page.getByTestId('ai.suggest.run');
  await run.click();
  const list = page.getByTestId('ai.suggestions');
  await list.waitFor();
  assert.deepEqual(await list.locator('li').allTextContents(), ['The gutters sing a borrowed tune', 'My coat still smells of you']);
  assert.equal(await run.textContent(), 'Suggest');

  const asked = userText(fake.chats()[0]);
  for (const s of ['Mercer Lane', 'I count the windows in the rain', 'Indie folk', 'D minor', '72 BPM', 'Tone: dark']) assert.ok(asked.includes(s), `sent ${s}`);
  assert.equal(fake.chats()[0].headers.authorization, `Bearer ${KEY}`);

  await shoot(page, 'suggest-line');
  await list.getByRole('button', { name: 'My coat still smells of you' }).click();
  assert.equal(await list.getByRole('button').first().getAttribute('title'), 'Click to insert');
  assert.equal(await lyrics(page).inputValue(), `${SONG}My coat still smells of you`);

  // A failure after an answer keeps that answer and says what went wrong.
  fake.fail(503, 'overloaded');
  await run.click();
  const alert = card(page, 'suggest').getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.textContent(), "The writing assistant's backend failed to answer. Please try again.");
  assert.deepEqual(await list.locator('li').allTextContents(), ['The gutters sing a borrowed tune', 'My coat still smells of you']);
  await context.close();
});

test('a song generated into an empty draft keeps its labels, a repeated verse numbered', async () => {
  const { context, page } = await signedIn('ai-song', { dark: true });
  await page.getByTestId('songs.new').click();
  await lyrics(page).fill('');
  await openAiTab(page);
  await card(page, 'song').getByRole('button', { name: '⭐ Full Song' }).click();
  await page.getByTestId('ai.song.mood').fill('hopeful');

  fake.reset();
  fake.reply("Here's your song:\n```\n[Verse]\nPaper boats on the gutter stream\n\n[Chorus]\nSail on\n\n[Verse]\nThe rain keeps every promise\n```\nEnjoy!");
  await page.getByTestId('ai.song.run').click();
  await page.getByTestId('ai.song.result').waitFor();
  const asked = userText(fake.chats()[0]);
  for (const s of ['Genre: pop', 'Mood: hopeful', 'Theme: love', 'verse, chorus, verse, chorus, bridge, chorus']) assert.ok(asked.includes(s), `sent ${s}`);
  assert.ok(!asked.includes('Title:') && !asked.includes('style of'), 'a draft has no details and an empty style is left out');

  await shoot(page, 'full-song');
  await page.getByTestId('ai.song.insert').click();
  assert.equal(await lyrics(page).inputValue(), '[Verse]\nPaper boats on the gutter stream\n\n[Chorus]\nSail on\n\n[Verse 2]\nThe rain keeps every promise');
  await context.close();
});

test('a chat of two turns sends the history and renders the replies', async () => {
  const { token, context, page } = await signedIn('ai-chat');
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Mercer Lane', lyrics: SONG, genre: 'Indie folk' });
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Mercer Lane' }).getByRole('button', { name: /Mercer Lane/ }).click();
  await openAiTab(page);
  await card(page, 'chat').getByRole('button', { name: '💬 Chat' }).click();
  const history = page.getByTestId('ai.chat.history');
  await history.getByText('Ask about rhyme schemes, structure, lyric ideas...').waitFor();

  fake.reset();
  fake.reply('Try **rain**, *chain* or `again`.');
  fake.reply('## A scheme\n- ABAB for the verses\n1. keep the chorus short');
  const input = page.getByLabel('Chat message');
  await input.fill('  What rhymes with lane?  ');
  await input.press('Enter');
  assert.equal(await input.inputValue(), '', 'the input clears at once');
  await history.locator('[data-role="assistant"]').first().waitFor();
  await input.fill('And a rhyme scheme?');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await history.locator('[data-role="assistant"]').nth(1).waitFor();

  assert.deepEqual(await history.locator('.ai-message').evaluateAll((ms) => ms.map((m) => m.getAttribute('data-role'))), ['user', 'assistant', 'user', 'assistant']);
  assert.equal(await history.locator('[data-role="user"]').first().textContent(), 'What rhymes with lane?');
  assert.equal(await history.locator('[data-role="assistant"] strong').first().textContent(), 'rain');
  assert.equal(await history.locator('[data-role="assistant"] em').first().textContent(), 'chain');
  assert.equal(await history.locator('[data-role="assistant"] code').first().textContent(), 'again');
  assert.equal(await history.locator('[data-role="assistant"] h5').textContent(), 'A scheme');
  const second = fake.chats()[1].body.messages;
  assert.deepEqual(second.filter((m) => m.role !== 'system').map((m) => [m.role, m.content]), [
    ['user', 'What rhymes with lane?'],
    ['assistant', 'Try **rain**, *chain* or `again`.'],
    ['user', 'And a rhyme scheme?'],
  ]);
  assert.ok(textOf(second[0].content).includes('I count the windows in the rain'), 'the lyrics go with the chat');
  await shoot(page, 'chat');
  await context.close();
});

test('inline: after a pause the line is asked for, Tab shows three candidates, "2" puts the second at the caret; mid-line Tab indents', async () => {
  const { token, context, page } = await signedIn('ai-inline');
  await stack.call(token, 'user.patchPreferences', { ai: { inlineSuggestions: true, inlineSuggestionDelay: 300, prefetchSuggestions: true } });
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Mercer Lane', lyrics: SONG, genre: 'Indie folk' });
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Mercer Lane' }).getByRole('button', { name: /Mercer Lane/ }).click();
  fake.reset();
  // Five answers with one empty: the service drops the empty one, the editor shows three.
  fake.reply('1. I walked alone in the rain\n2. \n3. past the mill\n4. to the sea\n5. at dawn');
  await lyrics(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('I walked alone');
  for (let i = 0; i < 100 && fake.chats().length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fake.chats().length, 1, 'asked after the pause');
  const asked = userText(fake.chats()[0]);
  for (const s of ['started this line: "I walked alone"', 'in the verse', 'Lines just above the cursor:\n[Verse 1]\nStreetlights hum on Mercer Lane\nI count the windows in the rain', 'Genre: Indie folk']) assert.ok(asked.includes(s), `sent ${s}`);

  await page.keyboard.press('Tab');
  const box = page.getByRole('listbox', { name: 'AI suggestion candidates' });
  await box.getByRole('option').nth(2).waitFor();
  assert.deepEqual(await box.getByRole('option').allTextContents(), ['1.in the rain', '2.past the mill', '3.to the sea']);
  await shoot(page, 'inline', '.lyrics-field');
  await page.keyboard.press('2');
  assert.equal(await lyrics(page).inputValue(), `${SONG}I walked alone past the mill`);
  assert.equal(await lyrics(page).evaluate((el) => el.selectionStart), `${SONG}I walked alone past the mill`.length);
  assert.equal(await box.count(), 0);
  assert.notEqual(await page.getByTestId('editor.save-status').textContent(), 'Saved', 'the song has unsaved changes');

  // Mid-line the Tab key indents and asks nothing.
  await lyrics(page).evaluate((el) => el.setSelectionRange(5, 5));
  await page.keyboard.press('ArrowRight'); // "[Verse| 1]", a caret key as a writer moves
  await page.keyboard.press('Tab');
  assert.match(await lyrics(page).inputValue(), /^\[Verse {3}1\]\n/, 'two spaces of indent at the caret');
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(fake.chats().length, 1, 'no request from a caret in mid-line');
  await context.close();
});

test('a photographed lyric sheet: the AI reading replaces the on-device one, which can come back; a failure keeps the text', async () => {
  const { token, context, page } = await signedIn('ai-photo');
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Mercer Lane', lyrics: '' });
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Mercer Lane' }).getByRole('button', { name: /Mercer Lane/ }).click();
  const photo = printedLyricsImage(path.join(mkdtempSync(path.join(tmpdir(), 'songloft-ai-photo-')), 'sheet.png'), { width: 900, height: 700, photo: true });

  await page.getByTestId('editor.import').click();
  await page.getByTestId('transfer.import.file').setInputFiles(photo);
  const text = page.getByTestId('transfer.import.text');
  await page.getByTestId('transfer.import.preview').waitFor({ timeout: 120_000 });
  const onDevice = await text.inputValue();
  const box = page.getByTestId('transfer.import.ai');
  await box.getByText('This sends the image to the AI service for transcription.').waitFor();

  fake.reset();
  fake.reply('```\nStreetlights hum on Mercer Lane\nI count the windows in the rain\n```');
  await box.getByRole('button', { name: 'Try AI transcription' }).click();
  await box.getByRole('button', { name: 'Restore on-device text' }).waitFor();
  assert.equal(await text.inputValue(), 'Streetlights hum on Mercer Lane\nI count the windows in the rain');
  const req = fake.chats()[0];
  assert.equal(req.body.model, 'reader', 'the photo goes to the vision model');
  const image = req.body.messages.at(-1).content.find((p) => p.type === 'image_url');
  assert.equal(image.image_url.url, `data:image/png;base64,${readFileSync(photo).toString('base64')}`, 'the image bytes as they are');

  await box.getByRole('button', { name: 'Restore on-device text' }).click();
  assert.equal(await text.inputValue(), onDevice);
  assert.equal(await box.getByRole('button', { name: 'Restore on-device text' }).count(), 0);

  fake.fail(500, 'vision model crashed');
  await box.getByRole('button', { name: 'Try AI transcription' }).click();
  await box.getByText('AI transcription failed. Please try again.').waitFor();
  assert.equal(await text.inputValue(), onDevice);
  await context.close();
});

test('after a restart without a backend the panel shows the plain refusal and offers nothing to insert', async () => {
  const { token, context, page } = await signedIn('ai-off');
  await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, title: 'Mercer Lane', lyrics: SONG });
  await stack.stopService();
  await stack.startServiceAgain({});
  try {
    await page.reload();
    await page.getByTestId('songs.card').filter({ hasText: 'Mercer Lane' }).getByRole('button', { name: /Mercer Lane/ }).click();
    await openAiTab(page);
    fake.reset();
    await page.getByTestId('ai.suggest.run').click();
    const alert = card(page, 'suggest').getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'The writing assistant is not configured on this service');
    await card(page, 'section').getByRole('button', { name: '🎵 Generate Section' }).click();
    await page.getByTestId('ai.section.run').click();
    await card(page, 'section').getByRole('alert').waitFor();
    assert.equal(await page.locator('.ai-panel').getByRole('button', { name: /Insert into Editor/ }).count(), 0);
    assert.equal(await page.locator('.ai-panel [title="Click to insert"]').count(), 0);
    assert.equal(await page.getByTestId('ai.suggest.run').isEnabled(), true, 'the card can be tried again');
    assert.equal(fake.requests.length, 0, 'nothing reached a backend');
    await shoot(page, 'not-configured');
  } finally {
    await context.close();
    await stack.stopService();
    await stack.startServiceAgain();
  }
});
