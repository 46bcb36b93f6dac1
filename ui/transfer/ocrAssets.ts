// Build step: serves the OCR engine's files under /tesseract/ from the npm
// packages that ship them, in the dev server and in the built interface (and
// so inside the desktop executable). Only the LSTM engine is shipped, in its
// relaxed-SIMD, SIMD and plain builds; the worker picks what the machine runs.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const modules = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'node_modules');

export const OCR_ASSETS: Record<string, string> = {
  'worker.min.js': path.join(modules, 'tesseract.js/dist/worker.min.js'),
  'tesseract-core-relaxedsimd-lstm.wasm.js': path.join(modules, 'tesseract.js-core/tesseract-core-relaxedsimd-lstm.wasm.js'),
  'tesseract-core-simd-lstm.wasm.js': path.join(modules, 'tesseract.js-core/tesseract-core-simd-lstm.wasm.js'),
  'tesseract-core-lstm.wasm.js': path.join(modules, 'tesseract.js-core/tesseract-core-lstm.wasm.js'),
  // The integer LSTM model: a quarter of the size of the full one, same words.
  'eng.traineddata.gz': path.join(modules, '@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz'),
};

const TYPES: Record<string, string> = { '.js': 'text/javascript', '.gz': 'application/octet-stream' };

export function ocrAssets(): Plugin {
  return {
    name: 'songloft-ocr-assets',
    configureServer(server) {
      server.middlewares.use('/tesseract', (req, res, next) => {
        const name = (req.url ?? '').replace(/^\//, '').split('?')[0] ?? '';
        const source = OCR_ASSETS[name];
        if (!source) return next();
        // Sent as stored: the worker unpacks the language data itself.
        res.setHeader('Content-Type', TYPES[path.extname(name)] ?? 'application/octet-stream');
        res.end(readFileSync(source));
      });
    },
    generateBundle() {
      for (const [name, source] of Object.entries(OCR_ASSETS)) {
        this.emitFile({ type: 'asset', fileName: `tesseract/${name}`, source: readFileSync(source) });
      }
    },
  };
}
