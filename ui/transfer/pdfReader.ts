// PDF text and page images through pdf.js, with its worker served from our
// own origin. Evaluation of strings stays off: the release content security
// policy forbids it.
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist';
// Bundled as a worker of our own: a classic script name and type, which every
// server of the built files (the host's included) sends as JavaScript.
import PdfWorker from 'pdfjs-dist/build/pdf.worker.min.mjs?worker';
import type { PdfDocument } from './textImport';

GlobalWorkerOptions.workerPort ??= new PdfWorker();

export async function openPdf(bytes: ArrayBuffer): Promise<PdfDocument> {
  const doc = await getDocument({ data: new Uint8Array(bytes), isEvalSupported: false, useSystemFonts: true }).promise;
  return {
    pageCount: doc.numPages,
    async pageText(n) {
      const page = await doc.getPage(n);
      const content = await page.getTextContent();
      return content.items
        .map((item) => ('str' in item ? item.str : ''))
        .join(' ')
        .trim();
    },
    async renderPage(n, scale) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      await page.render({ canvas, viewport, background: '#ffffff' }).promise;
      return new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('The page could not be drawn'))), 'image/png'),
      );
    },
    close: () => doc.destroy(),
  };
}
