// Runs the real service as a child process on a loopback port with a scratch
// data directory, for integration tests. Restarting keeps the port and data.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServiceClient, type ServiceClient } from '../serviceClient';

const SERVICE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../service');

export interface RunningService {
  url: string;
  stop(): Promise<void>;
  start(): Promise<void>;
  register(email: string, password: string): Promise<void>;
  close(): Promise<void>;
}

function launch(port: number, dataDir: string, corsOrigins: string, env: Record<string, string>): Promise<{ child: ChildProcess; url: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(SERVICE_DIR, 'node_modules/.bin/tsx'), ['src/main.ts'], {
      cwd: SERVICE_DIR,
      env: { ...process.env, PORT: String(port), SONGLOFT_DATA_DIR: dataDir, SONGLOFT_CORS_ORIGINS: corsOrigins, SONGLOFT_HOST: '127.0.0.1', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`service did not start: ${out}${err}`)), 30_000);
    child.stdout!.on('data', (d: Buffer) => {
      out += d.toString();
      const m = /listening on (http:\/\/[^\s]+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1]! });
      }
    });
    child.stderr!.on('data', (d: Buffer) => (err += d.toString()));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}: ${out}${err}`));
    });
  });
}

/** `env` adds settings, such as `DATABASE_URL` for PostgreSQL instead of SQLite. */
export async function startService(corsOrigins = 'http://127.0.0.1', env: Record<string, string> = {}): Promise<RunningService> {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'songloft-ui-it-'));
  let { child, url } = await launch(0, dataDir, corsOrigins, env);
  const port = Number(new URL(url).port);
  let running = true;
  const stop = async () => {
    if (!running) return;
    running = false;
    const exited = new Promise<void>((r) => child.once('exit', () => r()));
    child.kill('SIGTERM');
    await exited;
  };
  return {
    get url() {
      return url;
    },
    stop,
    async start() {
      if (running) return;
      ({ child, url } = await launch(port, dataDir, corsOrigins, env));
      running = true;
    },
    async register(email, password) {
      const res = await fetch(`${url}/auth/register`, {
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ email, password }),
      });
      if (res.status !== 201) throw new Error(`registration failed: ${res.status}`);
    },
    async close() {
      await stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A client of the service at `url` signed in with `token`, apart from this window's session (another device). */
export function deviceClient(url: string, token: string): ServiceClient {
  return createServiceClient({
    url: `${url}/api/trpc`,
    fetch: (input, init) => fetch(input, { ...init, headers: { ...(init?.headers as Record<string, string>), Authorization: `Bearer ${token}` } }),
  });
}
