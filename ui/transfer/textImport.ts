// Turning a document into lyric text: which files are taken, how their bytes
// are checked and decoded, and how the text is cleaned. The readers for DOCX,
// PDF and images are handed in (see engines.ts), so everything here runs and
// is tested without them.

export const TEXT_IMPORT_EXTENSIONS = ['.txt', '.md', '.lrc', '.pdf', '.docx', '.jpg', '.jpeg', '.png', '.webp', '.heic'] as const;
export const TEXT_IMPORT_LIMIT = 10_485_760;
const MIB = 1_048_576;
export const OCR_TEXT_MAX = 50_000;
/** A PDF page with fewer characters than this is taken for a scanned image. */
export const PDF_TEXT_PAGE_MIN = 20;

export type ExtractionMethod = 'text' | 'docx' | 'pdf-text' | 'pdf-ocr' | 'image-ocr';

export interface ExtractionResult {
  text: string;
  warnings: string[];
  method: ExtractionMethod;
  /** 0–1, images only. */
  confidence?: number;
}

export const FAILED = 'Failed to import file.';
export const NO_TEXT = 'No text was found in this file.';

/** A failure whose message is meant for the writer as it is. */
export class ImportError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ImportError';
  }
}

export function cleanFileName(name: string): string {
  return name
    .replace(/[/\\]/g, '_')
    .replace(/\.\./g, '_')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f-\u009f]/g, '')
    .trim();
}

/** Lower-case extension with its dot, or '' when there is none. */
export function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot <= 0 || dot === fileName.length - 1 ? '' : fileName.slice(dot).toLowerCase();
}

/** Why a file is refused before its contents are read, or null. */
export function refusalBeforeReading(fileName: string, size: number): string | null {
  const ext = extensionOf(cleanFileName(fileName));
  if (!(TEXT_IMPORT_EXTENSIONS as readonly string[]).includes(ext)) {
    return `File type "${ext === '' ? '(none)' : ext}" is not supported. Allowed: ${TEXT_IMPORT_EXTENSIONS.join(', ')}`;
  }
  if (size > TEXT_IMPORT_LIMIT) {
    return `File is too large (${(size / MIB).toFixed(1)} MB). The maximum allowed size is 10 MB.`;
  }
  return null;
}

const SIGNATURES: Record<string, number[]> = {
  '.pdf': [0x25, 0x50, 0x44, 0x46],
  '.docx': [0x50, 0x4b, 0x03, 0x04],
  '.png': [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  '.jpg': [0xff, 0xd8, 0xff],
  '.jpeg': [0xff, 0xd8, 0xff],
};

const startsWith = (bytes: Uint8Array, sig: number[], at = 0) => sig.every((b, i) => bytes[at + i] === b);

/** Why the contents do not fit the extension, or null. TXT, MD, LRC and HEIC are not checked. */
export function signatureMismatch(ext: string, bytes: Uint8Array): string | null {
  if (ext === '.webp') {
    const ok = startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8);
    return ok ? null : 'File does not match WEBP format.';
  }
  const sig = SIGNATURES[ext];
  if (!sig || startsWith(bytes, sig)) return null;
  return `File contents do not match the "${ext}" extension. The file may be corrupted or misnamed.`;
}

export function decodeText(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  // The UTF-8 decoder drops a UTF-8 byte-order mark itself.
  return new TextDecoder('utf-8').decode(bytes);
}

export function normalizeText(text: string): string {
  return text.replace(/\r\n?/g, '\n').normalize('NFC').trim();
}

const PAGE_NUMBER = /^[ \t]*[-–—]*[ \t]*\d+[ \t]*[-–—]*[ \t]*$/;
const PAGE_OF = /^[ \t]*page[ \t]+\d+[ \t]*(?:of|\/)[ \t]*\d+[ \t]*$/i;

/** Page numbers and "Page 3 of 10" lines that documents repeat on every page. */
export function stripPageFurniture(text: string): string {
  return text
    .split('\n')
    .filter((line) => !PAGE_NUMBER.test(line) && !PAGE_OF.test(line))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** OCR output can hold markup-like noise and control characters; it is also bounded. */
export function sanitizeOcrText(text: string): string {
  return text
    .replace(/<[^<>]{0,200}>/g, '')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '')
    .normalize('NFC')
    .slice(0, OCR_TEXT_MAX);
}

const LRC_TAG_LINE = /^\s*\[[a-z#]+:[^\]]*\]\s*$/i;
const LRC_TIME = /\[\d{1,3}:\d{1,2}(?:[.:]\d{1,3})?\]/g;
const LRC_WORD_TIME = /<\d{1,3}:\d{1,2}(?:[.:]\d{1,3})?>/g;

/**
 * Synchronised lyrics without their timing: line and word timestamps and the
 * header tags (artist, title, offset) go, the words stay in order. A line
 * stamped for several times appears once, where it stands in the file.
 */
export function stripLrc(text: string): string {
  return text
    .split('\n')
    .filter((line) => !LRC_TAG_LINE.test(line))
    .map((line) => line.replace(LRC_TIME, '').replace(LRC_WORD_TIME, '').replace(/[ \t]{2,}/g, ' ').trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n');
}

export const lowConfidenceImage = (confidence: number) =>
  `OCR confidence is low (${Math.round(confidence * 100)}%). Results may contain errors — please review before importing.`;
export const lowConfidencePage = (page: number, confidence: number) =>
  `Page ${page}: OCR confidence is low (${Math.round(confidence * 100)}%). Results may contain errors.`;
export const scannedPageSkipped = (page: number) =>
  `Page ${page} appears to be a scanned image. Enable OCR or convert to a text-based PDF for better results.`;

export interface OcrResult {
  text: string;
  /** 0–1. */
  confidence: number;
}

export interface PdfDocument {
  pageCount: number;
  /** The page's text items joined with spaces. */
  pageText(page: number): Promise<string>;
  /** The page drawn at `scale` times its size, as an image OCR can read. */
  renderPage(page: number, scale: number): Promise<Blob>;
  close(): Promise<void>;
}

export type Progress = (status: string, fraction: number) => void;

/** The readers this module hands the heavy work to; each is loaded on first use. */
export interface Extractors {
  docx(bytes: ArrayBuffer): Promise<{ text: string; warnings: string[] }>;
  pdf(bytes: ArrayBuffer): Promise<PdfDocument>;
  /** Null when OCR cannot run here. */
  ocr(): Promise<((image: Blob, progress: (fraction: number) => void) => Promise<OcrResult>) | null>;
}

export interface ImportFile {
  name: string;
  size: number;
  type: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

async function extractPdf(bytes: ArrayBuffer, x: Extractors, progress: Progress): Promise<ExtractionResult> {
  const doc = await x.pdf(bytes);
  try {
    const warnings: string[] = [];
    const pages: string[] = [];
    let recognised = false;
    let ocr: Awaited<ReturnType<Extractors['ocr']>> | undefined;
    for (let n = 1; n <= doc.pageCount; n++) {
      progress(`Reading page ${n} of ${doc.pageCount}`, (n - 1) / doc.pageCount);
      const text = (await doc.pageText(n)).trim();
      if (text.length >= PDF_TEXT_PAGE_MIN) {
        pages.push(text);
        continue;
      }
      ocr ??= await x.ocr().catch(() => null);
      if (!ocr) {
        warnings.push(scannedPageSkipped(n));
        continue;
      }
      const image = await doc.renderPage(n, 2);
      let result: OcrResult;
      try {
        result = await ocr(image, (f) => progress(`Recognising page ${n} of ${doc.pageCount}`, (n - 1 + f) / doc.pageCount));
      } catch (e) {
        // An engine that cannot recognise one page will not recognise the next.
        console.error('[Import] OCR failed on a PDF page', e);
        ocr = null;
        warnings.push(scannedPageSkipped(n));
        continue;
      }
      recognised = true;
      if (result.confidence < 0.5) warnings.push(lowConfidencePage(n, result.confidence));
      pages.push(sanitizeOcrText(result.text).trim());
    }
    const text = stripPageFurniture(normalizeText(pages.filter((p) => p !== '').join('\n\n')));
    if (text === '') throw new ImportError(warnings.length > 0 ? warnings.join(' ') : NO_TEXT);
    return { text, warnings, method: recognised ? 'pdf-ocr' : 'pdf-text' };
  } finally {
    await doc.close().catch(() => undefined);
  }
}

/**
 * The text of an imported document, or an ImportError with the message to
 * show. Nothing here touches the song: the caller decides what to do with it.
 */
export async function extractText(file: ImportFile, x: Extractors, progress: Progress = () => undefined): Promise<ExtractionResult> {
  const refusal = refusalBeforeReading(file.name, file.size);
  if (refusal) throw new ImportError(refusal);
  const ext = extensionOf(cleanFileName(file.name));
  try {
    const buffer = await file.arrayBuffer();
    const bytes = new Uint8Array(buffer);
    const mismatch = signatureMismatch(ext, bytes);
    if (mismatch) throw new ImportError(mismatch);
    switch (ext) {
      case '.txt':
      case '.md':
        return { text: normalizeText(decodeText(bytes)), warnings: [], method: 'text' };
      case '.lrc':
        return { text: normalizeText(stripLrc(normalizeText(decodeText(bytes)))), warnings: [], method: 'text' };
      case '.docx': {
        const { text, warnings } = await x.docx(buffer);
        const clean = stripPageFurniture(normalizeText(text));
        if (clean === '') throw new ImportError(NO_TEXT);
        return { text: clean, warnings, method: 'docx' };
      }
      case '.pdf':
        return await extractPdf(buffer, x, progress);
      default: {
        const ocr = await x.ocr();
        if (!ocr) throw new ImportError(FAILED);
        progress('Recognising text', 0);
        const result = await ocr(new Blob([buffer], { type: file.type }), (f) => progress('Recognising text', f));
        const text = normalizeText(sanitizeOcrText(normalizeText(result.text)));
        if (text === '') throw new ImportError(NO_TEXT);
        const warnings = result.confidence < 0.5 ? [lowConfidenceImage(result.confidence)] : [];
        return { text, warnings, method: 'image-ocr', confidence: result.confidence };
      }
    }
  } catch (e) {
    if (e instanceof ImportError) throw e;
    console.error('[Import] extraction failed', e);
    throw new ImportError(FAILED);
  }
}
