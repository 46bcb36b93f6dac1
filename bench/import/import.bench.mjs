// Import costs in Chromium, through the app's own import dialog against the
// real service: PDF text extraction per page and OCR per page (scanned PDF
// pages rendered at twice their size, and a photographed page), each from
// choosing the file to the preview. The OCR engine's start is reported on its
// own; the per-page figures are taken with the engine (and pdf.js) loaded.
// Anchor for OCR: the dialog tells the writer it "may take a few seconds"
// for scanned documents and images, read here as 5 s a page. PDF text has no
// anchor of its own; it is printed for comparison between builds.
// Run: node bench/import/import.bench.mjs
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startStack, uniqueEmail } from '../../tests/browser/harness.mjs';
import { LYRICS_TEXT, makeBenchPdfs, makeTransferFixtures, wordAccuracy } from '../../tests/browser/transfer-fixtures.mjs';

const OCR_ANCHOR_MS = 5_000;
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const scratch = mkdtempSync(path.join(tmpdir(), 'songloft-import-bench-'));
const [stack, fx, pdfs] = await Promise.all([startStack(), makeTransferFixtures(path.join(scratch, 'fx')), makeBenchPdfs(path.join(scratch, 'bench'))]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const email = uniqueEmail('importbench');
  const password = 'a long enough password';
  await stack.register(email, password);
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  await page.getByTestId('songs.new').click();
  await page.getByTestId('editor.lyrics').waitFor();

  /** Milliseconds from choosing the file to the preview, and the text it shows. */
  async function timedImport(file) {
    await page.getByTestId('editor.import').click();
    const t0 = Date.now();
    await page.getByTestId('transfer.import.file').setInputFiles(file);
    await page.getByTestId('transfer.import.preview').or(page.getByTestId('transfer.import.error')).waitFor({ timeout: 300_000 });
    const ms = Date.now() - t0;
    assert.ok(await page.getByTestId('transfer.import.preview').isVisible(), `import of ${file} failed`);
    const text = await page.getByTestId('transfer.import.text').inputValue();
    await page.keyboard.press('Escape');
    await page.getByTestId('transfer.import').waitFor({ state: 'detached' });
    return { ms, text };
  }

  const coldOcr = await timedImport(fx.photo);
  const coldPdf = await timedImport(pdfs.textPdf);

  const pdfText = [];
  const scanned = [];
  const photo = [];
  for (let r = 0; r < ROUNDS; r++) {
    pdfText.push((await timedImport(pdfs.textPdf)).ms / pdfs.textPages);
    const s = await timedImport(pdfs.scannedPdf);
    assert.ok(wordAccuracy(Array(pdfs.scannedPages).fill(LYRICS_TEXT).join('\n'), s.text) >= 0.9, 'the scanned pages were not read');
    scanned.push(s.ms / pdfs.scannedPages);
    photo.push((await timedImport(fx.photo)).ms);
  }
  await context.close();

  const line = (label, ms, anchor) => console.log(`${label.padEnd(44)} ${ms.toFixed(0).padStart(7)} ms${anchor ? `   (anchor ${anchor} ms: ${ms <= anchor ? 'within' : 'OVER'})` : ''}`);
  console.log(`Import benchmark, Chromium, median of ${ROUNDS} rounds after a first import that loads the readers`);
  line('OCR engine start + first photo (cold)', coldOcr.ms);
  line('pdf.js load + first text PDF (cold)', coldPdf.ms);
  line(`PDF text per page (${pdfs.textPages} pages)`, median(pdfText));
  line(`OCR per scanned PDF page (${pdfs.scannedPages} pages, 2x render)`, median(scanned), OCR_ANCHOR_MS);
  line('OCR per photographed page (1400x900 PNG)', median(photo), OCR_ANCHOR_MS);
} finally {
  await stack.stop();
}
