import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import pg from "pg";
import superjson from "superjson";
import { createTRPCClient, httpBatchLink, TRPCClientError } from "@trpc/client";
import { loadConfig, type ServiceConfig } from "../src/config.js";
import { startService, type RunningService } from "../src/http/server.js";
import type { AppRouter } from "../src/router.js";

/** What an up-to-date desktop app sends to identify itself. */
export const CURRENT_CLIENT = "desktop/99.0.0 (linux-x86_64; direct)";

export const PG_ADMIN_URL = process.env.SONGLOFT_TEST_PG_ADMIN_URL || null;

export interface TestService {
  svc: RunningService;
  url: string;
  dataDir: string;
  clock: { offset: number };
  /** `clientHeader` null leaves the identification header out; by default a current desktop client's is sent. */
  client(opts?: { token?: string; clientHeader?: string | null }): ReturnType<typeof createTRPCClient<AppRouter>>;
  signUp(email?: string, password?: string): Promise<{ token: string; userId: string; email: string; password: string; api: ReturnType<typeof createTRPCClient<AppRouter>> }>;
  mails(): string[];
  /** Stops the service and starts it again on the same data and database. */
  restart(): Promise<void>;
  close(): Promise<void>;
}

export async function freshPgDatabase(): Promise<{ url: string; drop: () => Promise<void> }> {
  const name = `songloft_t_${crypto.randomBytes(6).toString("hex")}`;
  const admin = new pg.Client({ connectionString: PG_ADMIN_URL! });
  await admin.connect();
  await admin.query(`CREATE DATABASE ${name}`);
  await admin.end();
  const u = new URL(PG_ADMIN_URL!);
  u.pathname = `/${name}`;
  return {
    url: u.toString(),
    async drop() {
      const c = new pg.Client({ connectionString: PG_ADMIN_URL! });
      await c.connect();
      await c.query(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
      await c.end();
    },
  };
}

export async function startTestService(overrides: Partial<ServiceConfig> = {}, env: NodeJS.ProcessEnv = {}): Promise<TestService> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-svc-"));
  const pgdb = PG_ADMIN_URL ? await freshPgDatabase() : null;
  const clock = { offset: 0 };
  const config = loadConfig(
    { PORT: "0", SONGLOFT_DATA_DIR: dataDir, ...(pgdb ? { DATABASE_URL: pgdb.url } : {}), ...env },
    { now: () => Date.now() + clock.offset, ...overrides },
  );
  const logs: string[] = [];
  let svc = await startService(config, { log: (l) => logs.push(l) });
  const url = svc.url;
  const port = Number(new URL(url).port);
  const client = (opts: { token?: string; clientHeader?: string | null } = {}) =>
    createTRPCClient<AppRouter>({
      links: [
        httpBatchLink({
          url: `${url}/api/trpc`,
          transformer: superjson,
          headers: () => ({
            ...(opts.token ? { authorization: `Bearer ${opts.token}` } : {}),
            ...(opts.clientHeader !== null ? { "x-songloft-client": opts.clientHeader ?? CURRENT_CLIENT } : {}),
          }),
        }),
      ],
    });
  return {
    get svc() {
      return svc;
    },
    url,
    dataDir,
    clock,
    client,
    async signUp(email = `u${crypto.randomBytes(5).toString("hex")}@example.test`, password = "correct horse battery") {
      const res = await fetch(`${url}/auth/register`, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ email, password }),
      });
      if (res.status !== 201) throw new Error(`registration failed: ${res.status} ${await res.text()}`);
      const login = await client().auth.login.mutate({ email, password });
      return { token: login.token, userId: login.user.id, email, password, api: client({ token: login.token }) };
    },
    mails() {
      const dir = path.join(dataDir, "mail");
      if (!fs.existsSync(dir)) return [];
      return fs.readdirSync(dir).sort().map((f) => fs.readFileSync(path.join(dir, f), "utf8"));
    },
    async restart() {
      await svc.close();
      // Restarting on SQLite can finish without the event loop reading any socket, so the
      // clients here would send the next request down a connection the old server closed.
      await new Promise((r) => setTimeout(r, 20));
      svc = await startService({ ...config, port }, { log: (l) => logs.push(l) });
    },
    async close() {
      await svc.close();
      if (pgdb) await pgdb.drop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Runs the call and returns the error's `data.code` and message; fails when the call succeeds. */
export async function rpcError(p: Promise<unknown>): Promise<{ code: string; message: string }> {
  try {
    await p;
  } catch (e) {
    if (e instanceof TRPCClientError) return { code: (e.data as { code: string }).code, message: e.message };
    throw e;
  }
  throw new Error("expected the call to fail, but it succeeded");
}

export function newSongId(): string {
  return `song_${crypto.randomUUID()}`;
}

