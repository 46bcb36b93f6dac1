// Starts what a browser test needs and stops it again: the real service on a
// free loopback port with a scratch data directory, the built user interface
// served from another loopback origin (which the service accepts through CORS),
// and headless Chromium.
import { spawn, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const UI = path.join(ROOT, 'ui');
const SERVICE = path.join(ROOT, 'service');
const requireFromUi = createRequire(path.join(UI, 'package.json'));
const { chromium } = requireFromUi('playwright-core');

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json' };

// The page learns the service origin from a script served before its own, the
// way the desktop host tells it, so one build serves every suite whatever port
// its service took.
const ORIGIN_SCRIPT = '/__service-origin.js';

function serveStatic(dir, serviceUrl) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname === ORIGIN_SCRIPT) {
      res.writeHead(200, { 'content-type': 'text/javascript', 'cache-control': 'no-store' });
      res.end(`globalThis.__songloftServiceOrigin = ${JSON.stringify(serviceUrl())};\n`);
      return;
    }
    let file = path.join(dir, decodeURIComponent(url.pathname));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(dir, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    if (path.basename(file) === 'index.html') {
      res.end(readFileSync(file, 'utf8').replace('<head>', `<head><script src="${ORIGIN_SCRIPT}"></script>`));
      return;
    }
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startService(dataDir, corsOrigin, port = '0', extraEnv = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(SERVICE, 'node_modules/.bin/tsx'), ['src/main.ts'], {
      cwd: SERVICE,
      env: { ...process.env, ...extraEnv, PORT: port, SONGLOFT_HOST: '127.0.0.1', SONGLOFT_DATA_DIR: dataDir, SONGLOFT_CORS_ORIGINS: corsOrigin },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${out}`)), 30_000);
    const onData = (d) => {
      out += d.toString();
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (d) => (out += d.toString()));
    child.once('exit', (code) => reject(new Error(`service exited with ${code}:\n${out}`)));
  });
}

/**
 * `make test-browser` builds the interface once and names the folder in
 * SONGLOFT_BROWSER_UI_DIST; a suite run on its own builds into its scratch
 * folder. `buildEnv` (build settings a suite needs) always makes a build of its own.
 * `serviceEnv` adds operator settings to the service's environment (a restart may change them).
 */
export async function startStack({ buildEnv, serviceEnv = {} } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'songloft-browser-'));
  const shared = process.env.SONGLOFT_BROWSER_UI_DIST;
  const dist = !buildEnv && shared && existsSync(path.join(shared, 'index.html')) ? path.resolve(shared) : path.join(scratch, 'dist');
  let service;
  const web = await serveStatic(dist, () => service.url);
  const origin = `http://127.0.0.1:${web.address().port}`;
  const dataDir = path.join(scratch, 'service-data');
  service = await startService(dataDir, origin, '0', serviceEnv);
  if (dist.startsWith(scratch)) {
    const build = spawnSync(process.execPath, [path.join(UI, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: UI,
      env: { ...process.env, VITE_SONGLOFT_SERVICE_ORIGIN: service.url, ...buildEnv },
      encoding: 'utf8',
    });
    if (build.status !== 0) throw new Error(`UI build failed:\n${build.stdout}${build.stderr}`);
  }
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
  const stack = {
    origin,
    get serviceUrl() {
      return service.url;
    },
    browser,
    /** Makes an account through the service's own register page, as a writer does. */
    async register(email, password) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(`${service.url}/auth/register`);
      await page.fill('#email', email);
      await page.fill('#password', password);
      await page.getByRole('button', { name: 'Create account' }).click();
      await page.getByRole('heading', { name: 'Account created' }).waitFor();
      await context.close();
    },
    /** Signs in on the app's own screen and waits for the song list. */
    async signIn(page, email, password, { remember = false } = {}) {
      await page.goto(origin);
      await page.getByTestId('account.sign-in.email').fill(email);
      await page.getByTestId('account.sign-in.password').fill(password);
      const box = page.getByTestId('account.sign-in.remember');
      if (remember && !(await box.isChecked())) await box.click();
      await page.getByTestId('account.sign-in.submit').click();
      await page.getByTestId('songs.list').waitFor();
    },
    /** Calls one service procedure the way any client does (tRPC over HTTP, superjson bodies). */
    async call(token, procedure, input, kind = 'mutation') {
      const url = new URL(`/api/trpc/${procedure}`, service.url);
      const headers = { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) };
      const res =
        kind === 'query'
          ? await fetch(`${url}?input=${encodeURIComponent(JSON.stringify({ json: input ?? null }))}`, { headers })
          : await fetch(url, { method: 'POST', headers, body: JSON.stringify({ json: input }) });
      const body = await res.json();
      if (!res.ok) throw new Error(`${procedure}: ${JSON.stringify(body)}`);
      return body.result.data.json;
    },
    /** Stops the service, keeping its data, to test working offline. */
    async stopService() {
      const exited = new Promise((r) => service.child.once('exit', r));
      service.child.kill('SIGTERM');
      await exited;
    },
    /** Starts it again on the same port, which the built interface points at; `env` replaces `serviceEnv`. */
    async startServiceAgain(env = serviceEnv) {
      service = await startService(dataDir, origin, new URL(service.url).port, env);
    },
    async stop() {
      await browser.close().catch(() => {});
      if (service.child.exitCode === null && service.child.signalCode === null) {
        const exited = new Promise((r) => service.child.once('exit', r));
        service.child.kill('SIGTERM');
        await exited;
      }
      await new Promise((r) => web.close(r));
      rmSync(scratch, { recursive: true, force: true });
    },
  };
  return stack;
}

/** An address no earlier test of the run has used. */
export function uniqueEmail(prefix) {
  return `${prefix}${Date.now()}${Math.random().toString(36).slice(2, 6)}@example.test`;
}
