// The real document readers behind the import dialog. Each library is a lazy
// chunk loaded on the first import that needs it, never part of the first
// bundle; the OCR engine and its data come from our own origin (see
// ocrAssets.ts), so an import works with the network off.
import type { Extractors, OcrResult } from './textImport';

// Whether an import ever started the OCR engine; shutting down must not load it just to stop it.
let ocrStarted = false;

export function createExtractors(): Extractors {
  return {
    async docx(bytes) {
      const mammoth = await import('mammoth');
      const result = await mammoth.extractRawText({ arrayBuffer: bytes });
      return { text: result.value, warnings: result.messages.map((m) => m.message) };
    },
    async pdf(bytes) {
      const { openPdf } = await import('./pdfReader');
      return openPdf(bytes);
    },
    async ocr() {
      try {
        ocrStarted = true;
        const engine = await import('./ocrEngine');
        await engine.ocrWorker();
        return (image: Blob, progress: (fraction: number) => void): Promise<OcrResult> => engine.recognize(image, progress);
      } catch (e) {
        console.error('[Import] OCR engine could not start', e);
        return null;
      }
    },
  };
}

/** Frees the OCR engine's worker and memory; the next image starts it again. */
export async function shutdownOcr(): Promise<void> {
  if (!ocrStarted) return;
  ocrStarted = false;
  const engine = await import('./ocrEngine');
  await engine.shutdownOcr();
}
