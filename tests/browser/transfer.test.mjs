// Import and export in the real interface against the real service: documents
// made at test time go through the import dialog into the open song (OCR
// included, with nothing fetched from outside our two origins); bad files are
// refused with their message and leave the song as it was; a song exported as
// a download comes back through "Import Song" with its fields.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';
import { makeTransferFixtures, wordAccuracy } from './transfer-fixtures.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = process.env.SONGLOFT_SCREENSHOT_DIR ?? path.join(ROOT, 'build/test-artifacts/transfer');
const password = 'a long enough password';

let stack;
let fx;
let scratch;
before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'songloft-transfer-'));
  [stack, fx] = await Promise.all([startStack(), makeTransferFixtures(path.join(scratch, 'fixtures'))]);
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
});

const lyrics = (page) => page.getByTestId('editor.lyrics');

/** A signed-in page whose requests may reach only the interface and the service; anything else is recorded and refused. */
async function signedIn({ blockOcr = false, seed } = {}) {
  const email = uniqueEmail('transfer');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'system' } });
  await seed?.(token);
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 860 }, acceptDownloads: true, colorScheme: 'dark' });
  const outside = [];
  const allowed = [new URL(stack.origin).origin, new URL(stack.serviceUrl).origin];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (blockOcr && url.pathname.startsWith('/tesseract/')) return route.abort();
    if (url.protocol === 'data:' || url.protocol === 'blob:' || allowed.includes(url.origin)) return route.continue();
    outside.push(url.href);
    return route.abort();
  });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  return { context, page, outside, token };
}

async function newSong(page, text = '') {
  await page.getByTestId('songs.new').click();
  await lyrics(page).waitFor();
  if (text) await lyrics(page).fill(text);
}

async function importFile(page, file) {
  await page.getByTestId('editor.import').click();
  await page.getByTestId('transfer.import.file').setInputFiles(file);
  const preview = page.getByTestId('transfer.import.preview');
  const error = page.getByTestId('transfer.import.error');
  await preview.or(error).waitFor({ timeout: 120_000 });
  if (await error.isVisible()) return { error: await error.textContent() };
  return {
    text: await page.getByTestId('transfer.import.text').inputValue(),
    warnings: (await page.getByTestId('transfer.import.warnings').isVisible()) ? await page.getByTestId('transfer.import.warnings').locator('li').allTextContents() : [],
    confidence: (await page.getByTestId('transfer.import.confidence').isVisible()) ? await page.getByTestId('transfer.import.confidence').textContent() : null,
  };
}

const lines = (text) => text.split('\n').filter((l) => l.trim() !== '');

test('documents import into the open song through the editable preview, with nothing fetched from elsewhere', async () => {
  const { context, page, outside } = await signedIn();
  await newSong(page, 'First line already here');
  // The document readers and the OCR engine are not loaded before an import needs them.
  const loaded = () => page.evaluate(() => performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname));
  assert.deepEqual((await loaded()).filter((p) => /pdfReader|pdf\.worker|ocrEngine|\/tesseract\//.test(p)), []);

  const lrc = await importFile(page, fx.lrc);
  assert.deepEqual(lrc, { text: fx.expected.all, warnings: [], confidence: null });
  // Edit before importing, then append: one empty line between.
  await page.getByTestId('transfer.import.text').fill(`${lrc.text}\nAdded in the preview`);
  await page.getByTestId('transfer.import.confirm').click();
  assert.equal(await lyrics(page).inputValue(), `First line already here\n\n${fx.expected.all}\nAdded in the preview`);

  // Mammoth gives one paragraph per line; the page number and "Page 2 of 2" lines are gone.
  const docx = await importFile(page, fx.docx);
  assert.deepEqual(lines(docx.text), lines(fx.expected.all));
  assert.deepEqual(docx.warnings, []);
  await page.getByTestId('transfer.import.mode.replace').check();
  assert.equal(await page.getByTestId('transfer.import.confirm').textContent(), 'Replace Lyrics');
  await page.getByTestId('transfer.import.confirm').click();
  assert.equal(await lyrics(page).inputValue(), docx.text);

  // A page's text items are joined with spaces. Page 2 holds only "12": it is
  // recognised as a scanned page, and the page number falls away with the page furniture.
  const textPdf = await importFile(page, fx.textPdf);
  assert.deepEqual(textPdf, { text: fx.expected.pdfText, warnings: [], confidence: null });
  await page.getByTestId('transfer.import.cancel').or(page.locator('.modal-backdrop')).first().press('Escape');
  await page.getByTestId('transfer.import').waitFor({ state: 'detached' });

  const scanned = await importFile(page, fx.scannedPdf);
  const scannedAccuracy = wordAccuracy(fx.expected.all, scanned.text);
  console.log(`# scanned PDF: ${(scannedAccuracy * 100).toFixed(1)} % of the words right`);
  assert.ok(scannedAccuracy >= 0.95, `scanned PDF OCR: ${scannedAccuracy}\n${scanned.text}`);
  await page.keyboard.press('Escape');

  const photo = await importFile(page, fx.photo);
  assert.ok((await loaded()).some((p) => /\/ocrEngine-[^/]+\.js$/.test(p)));
  const photoAccuracy = wordAccuracy(fx.expected.all, photo.text);
  console.log(`# printed-lyrics photo: ${(photoAccuracy * 100).toFixed(1)} % of the words right, ${photo.confidence}`);
  assert.ok(photoAccuracy >= 0.95, `photo OCR: ${photoAccuracy}\n${photo.text}`);
  assert.match(photo.confidence, /^OCR confidence: \d+%$/);
  // With the AI feature on (the default), an OCR'd photo offers the AI transcription; confident OCR does not press it.
  const ai = page.getByTestId('transfer.import.ai');
  assert.ok((await ai.textContent()).includes('This sends the image to the AI service for transcription.'));
  assert.equal(await ai.getByText('Low recognition confidence').count(), 0);
  await page.screenshot({ path: path.join(SHOTS, 'import-preview-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'light');
  await page.screenshot({ path: path.join(SHOTS, 'import-preview-light.png') });
  await page.getByTestId('transfer.import.change').focus();
  await page.keyboard.press('Escape');
  await page.getByTestId('editor.import').click();
  await page.getByTestId('transfer.import.browse').focus();
  await page.screenshot({ path: path.join(SHOTS, 'import-choose-light.png') });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'dark');
  await page.screenshot({ path: path.join(SHOTS, 'import-choose-dark.png') });

  assert.deepEqual(outside, []);
  await context.close();
});

test('bad files are refused with their message and the open song stays as it was', async () => {
  // The OCR engine's files are unreachable here: a PDF without text cannot be read at all.
  const { context, page } = await signedIn({ blockOcr: true });
  await newSong(page, 'Untouched words');
  const cases = [
    [fx.renamedZip, 'Failed to import file.'],
    [fx.hugePng, 'File is too large (50.0 MB). The maximum allowed size is 10 MB.'],
    [fx.pngNamedJpg, 'File contents do not match the ".jpg" extension. The file may be corrupted or misnamed.'],
    [fx.photo, 'Failed to import file.'],
    [
      fx.blankPdf,
      'Page 1 appears to be a scanned image. Enable OCR or convert to a text-based PDF for better results. Page 2 appears to be a scanned image. Enable OCR or convert to a text-based PDF for better results.',
    ],
  ];
  for (const [file, message] of cases) {
    const result = await importFile(page, file);
    assert.deepEqual(result, { error: message }, path.basename(file));
    await page.getByTestId('transfer.import.retry').click();
    await page.getByTestId('transfer.import.drop').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await lyrics(page).inputValue(), 'Untouched words');
  }
  await page.screenshot({ path: path.join(SHOTS, 'import-refused-dark.png') });
  await context.close();
});

test('a song exported as a download imports as a new song; broken song files are refused', async () => {
  const { context, page } = await signedIn();
  await newSong(page);
  await page.locator('#song-title-input').fill('Harbour Lights');
  await lyrics(page).fill('Salt on the window\nrain on the road');
  assert.equal(await page.getByTestId('editor.export').getAttribute('title'), 'Save the song before exporting');
  assert.ok(await page.getByTestId('editor.export').isDisabled());
  await page.getByTestId('editor.save').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved');

  const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('editor.export').click()]);
  assert.equal(download.suggestedFilename(), 'Harbour_Lights.spro');
  const saved = path.join(scratch, 'Harbour_Lights.spro');
  await download.saveAs(saved);
  const file = JSON.parse(readFileSync(saved, 'utf8'));
  assert.equal(file.format, 'songloft-pro-song');
  assert.deepEqual(file.song, { title: 'Harbour Lights', lyrics: 'Salt on the window\nrain on the road\n' });
  await page.getByTestId('shell.toast').filter({ hasText: 'Song exported' }).waitFor();

  // Refused files: a toast, no dialog.
  const truncated = path.join(scratch, 'truncated.spro');
  writeFileSync(truncated, readFileSync(saved, 'utf8').slice(0, 60));
  const project = path.join(scratch, 'project.spro');
  writeFileSync(project, JSON.stringify({ ...file, format: 'songloft-pro-project' }));
  const newer = path.join(scratch, 'newer.spro');
  writeFileSync(newer, JSON.stringify({ ...file, version: 2 }));
  await page.getByTestId('nav.songs').click();
  for (const [bad, message] of [
    [truncated, "This isn't a valid Songloft Zez song file."],
    [project, "This isn't a Songloft Zez song file."],
    [newer, 'This song was exported by a newer version of Songloft Zez. Please update to import it.'],
  ]) {
    await page.getByTestId('transfer.song-file').setInputFiles(bad);
    await page.getByTestId('shell.toast').filter({ hasText: message }).waitFor();
    assert.equal(await page.getByTestId('transfer.song-import').count(), 0);
  }

  await page.getByTestId('transfer.song-file').setInputFiles(saved);
  await page.getByTestId('transfer.song-import').waitFor();
  assert.equal(await page.getByTestId('transfer.song-import.title').inputValue(), 'Harbour Lights');
  assert.ok(await page.getByText('This file has no embedded recordings.').isVisible());
  await page.getByTestId('transfer.song-import.title').fill('Harbour Lights (copy)');
  await page.getByTestId('transfer.song-import.bpm').fill('96');
  await page.screenshot({ path: path.join(SHOTS, 'song-import-dark.png') });
  await page.getByTestId('transfer.song-import.confirm').click();
  await page.getByTestId('shell.toast').filter({ hasText: 'Imported "Harbour Lights (copy)"' }).waitFor();
  assert.equal(await page.locator('#song-title-input').inputValue(), 'Harbour Lights (copy)');
  assert.equal(await lyrics(page).inputValue(), 'Salt on the window\nrain on the road\n');
  await context.close();
});

test('a project leaves as a bundle and a manuscript and comes back as a new project; a song file imports into a project', async () => {
  const name = `Night Drive ${Date.now()}`;
  const { context, page } = await signedIn({
    seed: async (token) => {
      const ids = ['song_transfer_a', 'song_transfer_b'].map((id) => `${id}_${Date.now()}`);
      await stack.call(token, 'song.create', { id: ids[0], title: 'Ignition', lyrics: 'Turn the key', bpm: 120, key: 'E' });
      await stack.call(token, 'song.create', { id: ids[1], title: 'Highway', lyrics: 'Engine hum\nhighway light' });
      const project = await stack.call(token, 'project.create', { name, type: 'album', description: 'Songs for the road' });
      await stack.call(token, 'project.setSongs', { projectId: project.id, songIds: [ids[1], ids[0]] });
    },
  });
  await page.getByTestId('nav.projects').click();
  await page.getByTestId('projects.card').filter({ hasText: name }).click();
  await page.getByTestId('project.export').click();
  await page.getByTestId('transfer.project-export').waitFor();
  await page.screenshot({ path: path.join(SHOTS, 'project-export-dark.png') });
  const [bundleDownload] = await Promise.all([page.waitForEvent('download'), page.getByTestId('transfer.project-export.confirm').click()]);
  assert.equal(bundleDownload.suggestedFilename(), `${name}.sproj`);
  const bundlePath = path.join(scratch, 'project.sproj');
  await bundleDownload.saveAs(bundlePath);
  await page.getByTestId('transfer.project-export').waitFor({ state: 'detached' });
  const bundle = JSON.parse(readFileSync(bundlePath, 'utf8'));
  assert.equal(bundle.format, 'songloft-pro-project');
  assert.deepEqual(
    bundle.entries.map((e) => [e.position, e.song]),
    [
      [0, { title: 'Highway', lyrics: 'Engine hum\nhighway light' }],
      [1, { title: 'Ignition', lyrics: 'Turn the key', bpm: 120, key: 'E' }],
    ],
  );

  await page.getByTestId('project.export').click();
  await page.getByTestId('transfer.project-export.manuscript').check();
  const [mdDownload] = await Promise.all([page.waitForEvent('download'), page.getByTestId('transfer.project-export.confirm').click()]);
  assert.equal(mdDownload.suggestedFilename(), `${name}.md`);
  const mdPath = path.join(scratch, 'project.md');
  await mdDownload.saveAs(mdPath);
  assert.equal(
    readFileSync(mdPath, 'utf8'),
    `# ${name}\n\n*Album* · Songs for the road · 2 items\n\n## Track 1: Highway\n\nEngine hum\nhighway light\n\n## Track 2: Ignition\n\n*Key: E · 120 BPM*\n\nTurn the key\n\n---\n\n*2 items · 7 words · 3 lines*\n`,
  );

  // A song file is not a project.
  const songFile = path.join(scratch, 'single.spro');
  writeFileSync(songFile, JSON.stringify({ version: 1, format: 'songloft-pro-song', exportedAt: '', song: { title: 'Lone Song', lyrics: 'just me' }, recordings: [] }));
  await page.getByTestId('nav.projects').click();
  await page.getByTestId('transfer.project-file').setInputFiles(songFile);
  await page.getByTestId('shell.toast').filter({ hasText: 'This is a single song, not a project. Use "Import Song" instead.' }).waitFor();

  await page.getByTestId('transfer.project-file').setInputFiles(bundlePath);
  await page.getByTestId('transfer.project-import').waitFor();
  assert.equal(await page.getByTestId('transfer.project-import.summary').textContent(), 'Album · 2 tracks');
  assert.ok(await page.getByText('This project has no embedded recordings.').isVisible());
  await page.screenshot({ path: path.join(SHOTS, 'project-import-dark.png') });
  await page.getByTestId('transfer.project-import.confirm').click();
  await page.getByTestId('project.name').filter({ hasText: `${name} (2)` }).waitFor();
  assert.deepEqual(await page.getByTestId('project.songs').locator('li').allTextContents().then((rows) => rows.map((r) => (r.includes('Highway') ? 'Highway' : r.includes('Ignition') ? 'Ignition' : r))), ['Highway', 'Ignition']);

  // "Import song" of the project: the song joins it and opens with the project to go back to.
  await page.getByTestId('project.workspace.import-song').click();
  await page.getByTestId('transfer.song-file').setInputFiles(songFile);
  await page.getByTestId('transfer.song-import.confirm').click();
  await page.getByTestId('shell.toast').filter({ hasText: 'Imported "Lone Song"' }).waitFor();
  assert.equal(await page.locator('#song-title-input').inputValue(), 'Lone Song');
  await page.getByRole('button', { name: new RegExp(`${name} \\(2\\)`) }).first().click();
  await page.getByTestId('project.songs').getByText('Lone Song').waitFor();
  await context.close();
});

/** Drops `files` ({name, type, text}) on the element matching `selector`, as a drag from the file manager does. */
async function dropFiles(page, selector, files) {
  await page.evaluate(
    ({ selector, files }) => {
      const target = document.querySelector(selector);
      const data = new DataTransfer();
      for (const f of files) data.items.add(new File([f.text], f.name, { type: f.type }));
      for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    },
    { selector, files },
  );
}

test('files dropped on the editor open the import dialog unread; on the window they are read, and a song file imports as a song', async () => {
  const { context, page } = await signedIn();
  await newSong(page, 'Kept');
  const lrc = { name: 'dropped.lrc', type: '', text: '[00:01.00]Dropped line one\n[00:02.00]Dropped line two' };

  await dropFiles(page, '[data-testid="editor.lyrics"]', [lrc]);
  await page.getByTestId('transfer.import.drop').waitFor();
  assert.equal(await page.getByTestId('transfer.import.preview').count(), 0);
  await page.keyboard.press('Escape');

  await dropFiles(page, '.sidebar', [lrc]);
  await page.getByTestId('transfer.import.preview').waitFor();
  assert.equal(await page.getByTestId('transfer.import.text').inputValue(), 'Dropped line one\nDropped line two');
  await page.getByTestId('transfer.import.confirm').click();
  assert.equal(await lyrics(page).inputValue(), 'Kept\n\nDropped line one\nDropped line two');

  const song = { version: 1, format: 'songloft-pro-song', exportedAt: '', song: { title: 'Dropped Song', lyrics: 'from the desktop' }, recordings: [] };
  await dropFiles(page, 'main', [{ name: 'Dropped.spro', type: 'application/json', text: JSON.stringify(song) }]);
  // The open song has unsaved changes: the guard asks first.
  await page.getByTestId('shell.unsaved').or(page.getByTestId('transfer.song-import')).first().waitFor();
  if (await page.getByTestId('shell.unsaved').isVisible()) await page.getByRole('button', { name: /^Discard/ }).click();
  await page.getByTestId('transfer.song-import').waitFor();
  assert.equal(await page.getByTestId('transfer.song-import.title').inputValue(), 'Dropped Song');
  await context.close();
});
