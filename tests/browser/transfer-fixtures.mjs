// Documents for the import tests and benchmark, made at run time: a text PDF,
// a scanned PDF (a rendered page embedded as a JPEG), a DOCX, an LRC and a
// PNG "photo" of printed lyrics. Images come from ImageMagick; the PDFs and
// the DOCX are written here, so what each holds is known exactly.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const JSZip = createRequire(path.join(ROOT, 'ui/package.json'))('jszip');

export const LYRICS = [
  'Salt on the window and rain on the road',
  'I carried your letters wherever I go',
  'The harbour lights are burning low',
  'And every wave keeps calling home',
  '',
  'So sing it slow and sing it true',
  'The morning tide will carry you',
  'Across the water back to me',
  'Where the gulls are flying free',
];
export const LYRICS_TEXT = LYRICS.join('\n');

/** Share of the expected words found, in order (longest common subsequence over words). */
export function wordAccuracy(expected, actual) {
  const words = (t) => t.toLowerCase().replace(/[^a-z0-9' ]+/g, ' ').split(/\s+/).filter(Boolean);
  const a = words(expected);
  const b = words(actual);
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    let diag = 0;
    for (let j = 1; j <= b.length; j++) {
      const up = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diag + 1 : Math.max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return a.length === 0 ? 1 : row[b.length] / a.length;
}

/** A PDF from page content streams; `images` are JPEG XObjects named /Im1… shared by all pages. */
function pdf(pages, images = []) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const pagesObj = add(null);
  const font = add(Buffer.from('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'));
  const imageRefs = images.map((img) =>
    add(
      Buffer.concat([
        Buffer.from(`<< /Type /XObject /Subtype /Image /Width ${img.width} /Height ${img.height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.jpeg.length} >>\nstream\n`),
        img.jpeg,
        Buffer.from('\nendstream'),
      ]),
    ),
  );
  const xobjects = imageRefs.map((ref, i) => `/Im${i + 1} ${ref} 0 R`).join(' ');
  const kids = pages.map((content) => {
    const stream = add(Buffer.from(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`));
    return add(
      Buffer.from(`<< /Type /Page /Parent ${pagesObj} 0 R /MediaBox [0 0 612 792] /Contents ${stream} 0 R /Resources << /Font << /F1 ${font} 0 R >> /XObject << ${xobjects} >> >> >>`),
    );
  });
  objects[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pagesObj} 0 R >>`);
  objects[pagesObj - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`);
  const parts = [Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  const offsets = [];
  let at = parts[0].length;
  objects.forEach((body, i) => {
    const chunk = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from('\nendobj\n')]);
    offsets.push(at);
    parts.push(chunk);
    at += chunk.length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`, ...offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`)].join('');
  parts.push(Buffer.from(`${xref}trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${at}\n%%EOF\n`));
  return Buffer.concat(parts);
}

const pdfString = (s) => `(${s.replace(/[\\()]/g, (c) => `\\${c}`)})`;
const textPage = (lines) => `BT /F1 14 Tf 72 720 Td 20 TL ${lines.map((l) => `${pdfString(l)} Tj T*`).join(' ')} ET`;

function magick(args) {
  const run = spawnSync('convert', args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`convert ${args.join(' ')} failed: ${run.stderr}`);
}

/** Printed lyrics as an image: `photo` adds the grain, tilt and blur of a phone picture. */
export function printedLyricsImage(file, { width = 1275, height = 1650, photo = false } = {}) {
  const args = ['-size', `${width}x${height}`, 'xc:white', '-font', 'DejaVu-Sans', '-pointsize', '34', '-fill', '#1a1a1a', '-annotate', '+110+180', LYRICS_TEXT];
  if (photo) args.push('-fill', '#f4efe4', '-colorize', '8%', '-rotate', '0.7', '-attenuate', '0.25', '+noise', 'Gaussian', '-blur', '0x0.5');
  args.push('-colorspace', 'Gray', file);
  magick(args);
  return file;
}

async function docx(paragraphs) {
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file(
    '_rels/.rels',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
  );
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const body = paragraphs.map((p) => `<w:p><w:r><w:t xml:space="preserve">${esc(p)}</w:t></w:r></w:p>`).join('');
  zip.file('word/document.xml', `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`);
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
}

/** Writes every fixture into `dir` and returns their paths and the text each should import as. */
export async function makeTransferFixtures(dir) {
  mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  const verse = LYRICS.slice(0, 4);
  const chorus = LYRICS.slice(5);

  writeFileSync(at('lyrics.pdf'), pdf([textPage(verse), textPage(['12']), textPage(chorus)]));

  const pageImage = printedLyricsImage(at('scan-page.jpg'));
  const jpeg = readFileSync(pageImage);
  writeFileSync(at('scanned.pdf'), pdf(['q 612 0 0 792 0 0 cm /Im1 Do Q'], [{ width: 1275, height: 1650, jpeg }]));

  writeFileSync(at('lyrics.docx'), await docx([...verse, '', '- 1 -', ...chorus, 'Page 2 of 2']));
  writeFileSync(at('lyrics.lrc'), ['[ti:Harbour Lights]', '[ar:Test Writer]', ...verse.map((l, i) => `[00:${String(10 + i * 4).padStart(2, '0')}.50]${l}`), '', ...chorus.map((l, i) => `[01:${String(i * 4).padStart(2, '0')}.00]${l}`)].join('\n'));
  printedLyricsImage(at('photo.png'), { width: 1400, height: 900, photo: true });

  // Bad input.
  const notADocument = new JSZip();
  notADocument.file('notes.txt', 'not a word document');
  writeFileSync(at('renamed-zip.docx'), await notADocument.generateAsync({ type: 'nodebuffer' }));
  writeFileSync(at('blank.pdf'), pdf(['', '']));
  writeFileSync(at('huge.png'), Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(52_428_800 - 8)]));
  writeFileSync(at('png-named.jpg'), readFileSync(at('photo.png')));

  return {
    textPdf: at('lyrics.pdf'),
    scannedPdf: at('scanned.pdf'),
    docx: at('lyrics.docx'),
    lrc: at('lyrics.lrc'),
    photo: at('photo.png'),
    renamedZip: at('renamed-zip.docx'),
    blankPdf: at('blank.pdf'),
    hugePng: at('huge.png'),
    pngNamedJpg: at('png-named.jpg'),
    expected: { verse: verse.join('\n'), chorus: chorus.join('\n'), all: LYRICS_TEXT, pdfText: `${verse.join(' ')}\n\n${chorus.join(' ')}` },
  };
}

/** Longer documents for the benchmark: `textPages` pages of text, `scannedPages` pages of one scanned image each. */
export function makeBenchPdfs(dir, { textPages = 20, scannedPages = 3 } = {}) {
  mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  const text = Array.from({ length: textPages }, (_, i) => textPage([`Song ${i + 1}`, ...LYRICS.filter(Boolean)]));
  writeFileSync(at('text-pages.pdf'), pdf(text));
  const jpeg = readFileSync(printedLyricsImage(at('bench-scan.jpg')));
  const scanned = Array.from({ length: scannedPages }, () => 'q 612 0 0 792 0 0 cm /Im1 Do Q');
  writeFileSync(at('scanned-pages.pdf'), pdf(scanned, [{ width: 1275, height: 1650, jpeg }]));
  return { textPdf: at('text-pages.pdf'), textPages, scannedPdf: at('scanned-pages.pdf'), scannedPages };
}
