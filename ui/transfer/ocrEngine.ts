// On-device OCR: one Tesseract worker with the English model, made on first
// use and shared by later imports. Its script, core and language data are
// our own assets under /tesseract/; nothing is fetched from elsewhere.
import { OEM, createWorker, type Worker } from 'tesseract.js';
import type { OcrResult } from './textImport';

let shared: Promise<Worker> | null = null;
let onProgress: ((fraction: number) => void) | null = null;

const asset = (path: string) => new URL(path, document.baseURI).href;

export function ocrWorker(): Promise<Worker> {
  shared ??= createWorker('eng', OEM.LSTM_ONLY, {
    workerPath: asset('/tesseract/worker.min.js'),
    corePath: asset('/tesseract/'),
    langPath: asset('/tesseract'),
    // A blob worker would need its own script-src allowance; the file is ours anyway.
    workerBlobURL: false,
    // The data is served locally; a second copy in the browser's database buys nothing.
    cacheMethod: 'none',
    gzip: true,
    logger: (m: { status: string; progress: number }) => {
      if (m.status === 'recognizing text') onProgress?.(m.progress);
    },
  })
    .then(async (worker) => {
      // Lyrics hold no pipes; on print the engine often reads a capital I as one.
      await worker.setParameters({ tessedit_char_blacklist: '|' });
      return worker;
    })
    .catch((e: unknown) => {
      shared = null;
      throw e;
    });
  return shared;
}

export async function recognize(image: Blob, progress: (fraction: number) => void): Promise<OcrResult> {
  const worker = await ocrWorker();
  onProgress = progress;
  try {
    const { data } = await worker.recognize(image);
    return { text: data.text, confidence: Math.max(0, Math.min(1, data.confidence / 100)) };
  } finally {
    onProgress = null;
  }
}

export async function shutdownOcr(): Promise<void> {
  const pending = shared;
  shared = null;
  if (pending) await (await pending.catch(() => null))?.terminate();
}
