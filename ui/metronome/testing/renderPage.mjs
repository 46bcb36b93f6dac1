// Node side of the render page: builds it with Vite into a scratch folder
// (the app's public files included, so /sounds is there), serves it on a free
// loopback port and opens it in headless Chromium.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const UI = path.resolve(HERE, '../..');
const requireFromUi = createRequire(path.join(UI, 'package.json'));

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wav': 'audio/wav' };

export async function openRenderPage({ chromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu'] } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'songloft-metronome-'));
  const { build } = await import(pathToFileURL(requireFromUi.resolve('vite')).href);
  await build({
    root: HERE,
    configFile: false,
    publicDir: path.join(UI, 'public'),
    logLevel: 'warn',
    build: { outDir: scratch, emptyOutDir: true },
  });
  const server = http.createServer((req, res) => {
    const file = path.join(scratch, decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    if (!file.startsWith(scratch) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    // Cross-origin isolated, so performance.now() is fine-grained enough to time a single scheduling pass.
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'cross-origin-opener-policy': 'same-origin',
      'cross-origin-embedder-policy': 'require-corp',
    });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { chromium } = requireFromUi('playwright-core');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumArgs });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  await page.goto(url);
  await page.waitForFunction(() => document.title === 'ready');
  return {
    /** Where the page is served, for another browser to open. */
    url,
    page,
    errors,
    async close() {
      await browser.close().catch(() => {});
      await new Promise((r) => server.close(r));
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
