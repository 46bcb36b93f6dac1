import { describe, expect, it } from 'vitest';
import {
  FAILED,
  extractText,
  refusalBeforeReading,
  scannedPageSkipped,
  stripLrc,
  stripPageFurniture,
  sanitizeOcrText,
  type Extractors,
  type ImportFile,
  type PdfDocument,
} from './textImport';

function file(name: string, bytes: number[] | Uint8Array | string, type = ''): ImportFile {
  const data = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : Uint8Array.from(bytes);
  return { name, size: data.length, type, arrayBuffer: async () => data.slice().buffer };
}

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0];
const PDF = [...new TextEncoder().encode('%PDF-1.4\n')];

function pdfOf(pages: string[], seen: string[] = []): PdfDocument {
  return {
    pageCount: pages.length,
    pageText: async (n) => pages[n - 1]!,
    renderPage: async (n, scale) => {
      seen.push(`render ${n} x${scale}`);
      return new Blob([`page ${n}`]);
    },
    close: async () => undefined,
  };
}

function extractors(over: Partial<Extractors> = {}): Extractors {
  return {
    docx: async () => ({ text: '', warnings: [] }),
    pdf: async () => pdfOf([]),
    ocr: async () => null,
    ...over,
  };
}

describe('refusals before and after reading', () => {
  it.each([
    ['song.exe', 10, 'File type ".exe" is not supported. Allowed: .txt, .md, .lrc, .pdf, .docx, .jpg, .jpeg, .png, .webp, .heic'],
    ['README', 10, 'File type "(none)" is not supported. Allowed: .txt, .md, .lrc, .pdf, .docx, .jpg, .jpeg, .png, .webp, .heic'],
    ['photo.PNG', 52_428_800, 'File is too large (50.0 MB). The maximum allowed size is 10 MB.'],
    ['notes.txt', 10_485_761, 'File is too large (10.0 MB). The maximum allowed size is 10 MB.'],
    ['notes.txt', 10_485_760, null],
  ])('%s of %d bytes', (name, size, refusal) => {
    expect(refusalBeforeReading(name, size)).toBe(refusal);
  });

  it.each([
    ['a PNG named .jpg', file('photo.jpg', PNG), 'File contents do not match the ".jpg" extension. The file may be corrupted or misnamed.'],
    ['a text named .pdf', file('doc.pdf', 'hello'), 'File contents do not match the ".pdf" extension. The file may be corrupted or misnamed.'],
    ['a RIFF that is not WEBP', file('x.webp', [0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x41, 0x56, 0x45]), 'File does not match WEBP format.'],
  ])('refuses %s', async (_n, f, message) => {
    await expect(extractText(f, extractors())).rejects.toThrow(message);
  });
});

describe('text files', () => {
  it.each([
    ['UTF-16LE with its mark', [0xff, 0xfe, ...[...'Ünder\r\nthe sky'].flatMap((c) => [c.charCodeAt(0), 0])], 'Ünder\nthe sky'],
    ['UTF-16BE with its mark', [0xfe, 0xff, ...[...'la\rla'].flatMap((c) => [0, c.charCodeAt(0)])], 'la\nla'],
    ['UTF-8 with its mark', [0xef, 0xbb, 0xbf, ...new TextEncoder().encode('  e\u0301te\u0301\n\n')], 'été'],
  ])('decodes %s', async (_n, bytes, text) => {
    expect(await extractText(file('song.txt', bytes), extractors())).toEqual({ text, warnings: [], method: 'text' });
  });

  it('strips LRC timing and tags, keeping repeated lines where they stand', () => {
    const lrc = '[ar: Someone]\n[ti:Song]\n[offset:+200]\n[00:12.00]First line\n[00:15.30][01:15.30]Chorus <00:16.00>goes <00:16.50>here\n\n[02:00]Last';
    expect(stripLrc(lrc)).toBe('First line\nChorus goes here\n\nLast');
  });

  it('removes page furniture', () => {
    expect(stripPageFurniture('Verse\n- 3 -\nPage 2 of 10\npage 4/9\n12\n\n\n\nChorus 2\n99 bottles')).toBe('Verse\n\nChorus 2\n99 bottles');
  });

  it('sanitises OCR text', () => {
    expect(sanitizeOcrText('a<b>c\u0007d\te<' + 'x'.repeat(201) + '>')).toBe('acd\te<' + 'x'.repeat(201) + '>');
    expect(sanitizeOcrText('y'.repeat(60_000))).toHaveLength(50_000);
  });
});

describe('documents', () => {
  it('passes DOCX warnings on and cleans page numbers', async () => {
    const result = await extractText(
      file('a.docx', [0x50, 0x4b, 0x03, 0x04]),
      extractors({ docx: async () => ({ text: 'Line one\r\n\r\n1\r\nLine two', warnings: ['Unrecognised style'] }) }),
    );
    expect(result).toEqual({ text: 'Line one\n\nLine two', warnings: ['Unrecognised style'], method: 'docx' });
  });

  it('reports a DOCX reader failure (a ZIP that is no document) as the general failure', async () => {
    const x = extractors({ docx: async () => Promise.reject(new Error('Could not find main document part')) });
    await expect(extractText(file('a.docx', [0x50, 0x4b, 0x03, 0x04]), x)).rejects.toThrow(FAILED);
  });

  it('treats a PDF page with only "12" as scanned: recognised at twice its size', async () => {
    const seen: string[] = [];
    const x = extractors({
      pdf: async () => pdfOf(['The first page has plenty of words on it', '12'], seen),
      ocr: async () => async (image) => ({ text: `<noise>${await image.text()} from OCR`, confidence: 0.42 }),
    });
    const result = await extractText(file('book.pdf', PDF), x);
    expect(seen).toEqual(['render 2 x2']);
    expect(result).toEqual({
      text: 'The first page has plenty of words on it\n\npage 2 from OCR',
      warnings: ['Page 2: OCR confidence is low (42%). Results may contain errors.'],
      method: 'pdf-ocr',
    });
  });

  it('skips scanned pages with a warning when OCR is missing or fails, and refuses a PDF left without text', async () => {
    const withText = extractors({ pdf: async () => pdfOf(['', 'Enough text on this second page to count']) });
    expect(await extractText(file('a.pdf', PDF), withText)).toEqual({
      text: 'Enough text on this second page to count',
      warnings: [scannedPageSkipped(1)],
      method: 'pdf-text',
    });
    const failing = extractors({
      pdf: async () => pdfOf(['', '']),
      ocr: async () => async () => Promise.reject(new Error('engine died')),
    });
    await expect(extractText(file('scan.pdf', PDF), failing)).rejects.toThrow(`${scannedPageSkipped(1)} ${scannedPageSkipped(2)}`);
  });

  it('reports image confidence and warns below one half', async () => {
    const x = extractors({ ocr: async () => async () => ({ text: ' Hello\r\nworld ', confidence: 0.31 }) });
    expect(await extractText(file('p.png', PNG, 'image/png'), x)).toEqual({
      text: 'Hello\nworld',
      warnings: ['OCR confidence is low (31%). Results may contain errors — please review before importing.'],
      method: 'image-ocr',
      confidence: 0.31,
    });
  });
});
