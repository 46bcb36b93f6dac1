import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";
import { createHTTPHandler } from "@trpc/server/adapters/standalone";
import type { TRPCError } from "@trpc/server";
import superjson from "superjson";
import type { ServiceConfig } from "../config.js";
import { openDatabase, type Db } from "../db/open.js";
import { appRouter } from "../router.js";
import { bearerOf, makeCreateContext, resolveSession, type AppDeps } from "../trpc.js";
import { FolderMailer, type Mailer } from "../mail.js";
import { SmtpMailer } from "../smtp.js";
import { FailureLimiter } from "../auth/rateLimit.js";
import { LocalAuthority, RemoteAuthority, type TimestampAuthority } from "../tsa/authority.js";
import { EmailTakenError, normaliseEmail, registerAccount, revokeSessions, sendResetMail } from "../auth/accounts.js";
import { hashPassword, PASSWORD_MAX, PASSWORD_MIN } from "../auth/passwords.js";
import { readLink } from "../auth/signedLinks.js";
import { desktopCodePage, forgotPage, messagePage, registerPage, resetPage } from "./pages.js";
import { completeCallback, submitDesktopCode } from "./oauthFlow.js";
import { sweepExpired } from "../housekeeping.js";
import { callerAddress } from "./callerAddress.js";
import { leanMutation } from "./leanRpc.js";

const RPC_BASE = "/api/trpc/";
const FORM_LIMIT = 16 * 1024;

/** Procedures that check a password: one per request, so a batch cannot be a faster guesser. */
const CREDENTIAL_CALLS = new Set(["auth.login", "auth.changePassword", "user.deleteMyAccount"]);

export interface RunningService {
  server: http.Server;
  deps: AppDeps;
  url: string;
  close(): Promise<void>;
}

/** One value in the shared state; the first instance to store it wins, the others adopt it. */
function sharedValue(db: Db, key: string) {
  const load = async () => (await db.selectFrom("service_state").select("value").where("key", "=", key).executeTakeFirst())?.value ?? null;
  return {
    load,
    async offer(value: string): Promise<string> {
      await db.insertInto("service_state").values({ key, value }).onConflict((oc) => oc.column("key").doNothing()).execute();
      return (await load())!;
    },
  };
}

async function linkSecret(db: Db): Promise<string> {
  const store = sharedValue(db, "link_secret");
  return (await store.load()) ?? store.offer(crypto.randomBytes(32).toString("base64url"));
}

function readForm(req: http.IncomingMessage, res: http.ServerResponse): Promise<URLSearchParams> {
  return new Promise((resolve, reject) => {
    const type = req.headers["content-type"] ?? "";
    if (!type.startsWith("application/x-www-form-urlencoded")) {
      reject(new Error("Expected a form submission."));
      return;
    }
    const tooLarge = () => {
      // The rest of the upload is not read; the connection ends after the answer.
      res.setHeader("connection", "close");
      reject(new Error("The form is too large."));
    };
    if (Number(req.headers["content-length"] ?? 0) > FORM_LIMIT) {
      tooLarge();
      return;
    }
    let size = 0;
    const chunks: Buffer[] = [];
    const onData = (c: Buffer) => {
      size += c.length;
      if (size <= FORM_LIMIT) return void chunks.push(c);
      // The answer is written before the connection goes, so the sender reads it instead of a reset.
      req.off("data", onData);
      tooLarge();
    };
    req.on("data", onData);
    req.on("end", () => resolve(new URLSearchParams(Buffer.concat(chunks).toString("utf8"))));
    req.on("error", reject);
  });
}

/** The body as text, or null as soon as it passes the limit (the rest is left unread). */
function readBody(req: http.IncomingMessage, limit: number): Promise<string | null> {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks: Buffer[] = [];
    const onData = (c: Buffer) => {
      size += c.length;
      if (size <= limit) return void chunks.push(c);
      req.off("data", onData);
      resolve(null);
    };
    req.on("data", onData);
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

const HTTP_TO_RPC: Record<string, number> = { BAD_REQUEST: -32600, UNAUTHORIZED: -32001, PAYLOAD_TOO_LARGE: -32013 };

function rpcPaths(url: URL): string[] {
  let text: string;
  try {
    text = decodeURIComponent(url.pathname.slice(RPC_BASE.length));
  } catch {
    text = url.pathname.slice(RPC_BASE.length);
  }
  return url.searchParams.get("batch") === "1" ? text.split(",") : [text];
}

/**
 * An answer in the RPC error shape, one element per operation of the batch, for requests refused
 * before decoding. When the body was left unread the connection is closed after the answer.
 */
function rpcRefusal(res: http.ServerResponse, url: URL, status: number, code: string, message: string, unread = false): void {
  const error = (path: string) => ({ error: superjson.serialize({ message, code: HTTP_TO_RPC[code] ?? -32600, data: { code, httpStatus: status, path } }) });
  const paths = rpcPaths(url);
  const body = url.searchParams.get("batch") === "1" ? paths.map(error) : error(paths[0] ?? "");
  res.writeHead(status, { "content-type": "application/json", ...(unread ? { connection: "close" } : {}) }).end(JSON.stringify(body));
}

function sendHtml(res: http.ServerResponse, status: number, html: string): void {
  res.writeHead(status, {
    "content-type": "text/html; charset=utf-8",
    "content-security-policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' https: http:; frame-ancestors 'none'",
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
    "cache-control": "no-store",
  });
  res.end(html);
}

export async function startService(
  config: ServiceConfig,
  opts: { mailer?: Mailer; log?: (line: string) => void; tsa?: TimestampAuthority } = {},
): Promise<RunningService> {
  const log = opts.log ?? ((line: string) => console.log(line));
  const { db, dialect } = await openDatabase(config);
  const tsa =
    opts.tsa ??
    (config.tsaUrl
      ? new RemoteAuthority(config.tsaUrl, config.tsaCaFile ? fs.readFileSync(config.tsaCaFile, "utf8") : null)
      : await LocalAuthority.open(sharedValue(db, "tsa_authority"), path.join(config.dataDir, "tsa"), `${config.publicOrigin}/tsa`));
  const deps: AppDeps = {
    db,
    dialect,
    config,
    mailer:
      opts.mailer ??
      (config.smtpUrl ? new SmtpMailer(config.smtpUrl, config.mailFrom, log) : new FolderMailer(path.join(config.dataDir, "mail"), log)),
    loginLimiter: new FailureLimiter(db, "login", config.loginLimits.windowMs, config.now),
    linkSecret: "",
    tsa,
    log,
  };
  deps.linkSecret = await linkSecret(db);
  const registrations = new FailureLimiter(db, "register", 60 * 60 * 1000, config.now);

  const createContext = makeCreateContext(deps);
  const onError = ({ error, path: p }: { error: TRPCError; path: string | undefined }) => {
    if (error.code === "INTERNAL_SERVER_ERROR") log(`[rpc] ${p ?? "?"}: ${error.cause?.stack ?? error.stack ?? error.message}`);
  };
  const trpc = createHTTPHandler({
    router: appRouter,
    createContext,
    basePath: RPC_BASE,
    maxBodySize: config.maxBodyBytes,
    onError,
  });
  const lean = { router: appRouter, createContext, onError, basePath: RPC_BASE };

  const allowed = new Set(config.corsOrigins);

  async function handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    (req as http.IncomingMessage & { receivedAt?: number }).receivedAt = performance.now();
    const url = new URL(req.url ?? "/", "http://service.invalid");
    const origin = req.headers.origin;
    if (origin && allowed.has(origin)) {
      res.setHeader("access-control-allow-origin", origin);
      res.setHeader("vary", "Origin");
    }
    if (req.method === "OPTIONS") {
      if (!origin || !allowed.has(origin)) {
        res.writeHead(403).end();
        return;
      }
      res.writeHead(204, {
        "access-control-allow-methods": "GET, POST, OPTIONS",
        "access-control-allow-headers": "authorization, content-type, x-songloft-client",
        "access-control-max-age": "600",
      });
      res.end();
      return;
    }
    const p = url.pathname;
    if (p.startsWith(RPC_BASE)) {
      const paths = rpcPaths(url);
      if (paths.length > config.maxBatchOperations) {
        return rpcRefusal(res, url, 413, "PAYLOAD_TOO_LARGE", `A request may carry at most ${config.maxBatchOperations} operations.`, true);
      }
      if (paths.filter((name) => CREDENTIAL_CALLS.has(name)).length > 1) {
        return rpcRefusal(res, url, 400, "BAD_REQUEST", "Send one sign-in or password check per request.", true);
      }
      if (req.method === "POST") {
        const declared = Number(req.headers["content-length"] ?? NaN);
        if (declared > config.maxBodyBytes) return rpcRefusal(res, url, 413, "PAYLOAD_TOO_LARGE", "The request is too large.", true);
        // Only a signed-in caller may make us read more than a sign-in or a feedback form needs.
        // A session that has ended is told so, as its procedures would have: the app then signs
        // out instead of taking the refusal as a verdict on the changes it was sending.
        let limit = config.maxBodyBytes;
        let sessionEnded = false;
        if (!(declared <= config.anonymousBodyBytes)) {
          const bearer = bearerOf(req);
          if (!(await resolveSession({ deps, bearer }))) {
            limit = config.anonymousBodyBytes;
            sessionEnded = bearer !== null;
          }
        }
        const refuseUnread = () =>
          sessionEnded
            ? rpcRefusal(res, url, 401, "UNAUTHORIZED", "Your session has ended. Please sign in again.", true)
            : rpcRefusal(res, url, 413, "PAYLOAD_TOO_LARGE", "The request is too large.", true);
        if (declared > limit) return refuseUnread();
        const body = await readBody(req, limit);
        if (body === null) return refuseUnread();
        if (leanMutation(lean, req, res, url, body)) return;
        // Handed to the RPC layer as already read.
        (req as http.IncomingMessage & { body?: string }).body = body;
      }
      trpc(req, res);
      return;
    }
    if (p === "/healthz") {
      res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ ok: true, database: dialect }));
      return;
    }
    if (p === "/tsa" && req.method === "POST" && tsa instanceof LocalAuthority) {
      const chunks: Buffer[] = [];
      let size = 0;
      for await (const c of req) {
        size += (c as Buffer).length;
        if (size > 64 * 1024) {
          res.writeHead(413).end();
          return;
        }
        chunks.push(c as Buffer);
      }
      const answer = await tsa.answerRequest(new Uint8Array(Buffer.concat(chunks)));
      res.writeHead(200, { "content-type": "application/timestamp-reply" }).end(Buffer.from(answer));
      return;
    }
    if (p === "/auth/register") {
      if (req.method === "GET") return sendHtml(res, 200, registerPage());
      if (req.method !== "POST") return sendHtml(res, 405, messagePage("Not allowed", "Use the form.", false));
      const ip = callerAddress(req, config.trustedProxies);
      if ((await registrations.count(ip)) >= config.registrationsPerHour) return sendHtml(res, 429, registerPage({ error: "Too many new accounts from this address. Please try again later." }));
      let form: URLSearchParams;
      try {
        form = await readForm(req, res);
      } catch (e) {
        return sendHtml(res, 400, registerPage({ error: e instanceof Error ? e.message : "Invalid form." }));
      }
      const email = (form.get("email") ?? "").trim();
      const password = form.get("password") ?? "";
      if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || email.length > 320) {
        return sendHtml(res, 400, registerPage({ error: "Enter a valid email address.", email }));
      }
      if (password.length < PASSWORD_MIN || password.length > PASSWORD_MAX) {
        return sendHtml(res, 400, registerPage({ error: `Choose a password of ${PASSWORD_MIN} to ${PASSWORD_MAX} characters.`, email }));
      }
      // Counted together with the check: registrations sent in parallel all passed the first look.
      if (!(await registrations.admit([[ip, config.registrationsPerHour]]))) {
        return sendHtml(res, 429, registerPage({ error: "Too many new accounts from this address. Please try again later." }));
      }
      try {
        await registerAccount(deps, email, password);
      } catch (e) {
        if (e instanceof EmailTakenError) return sendHtml(res, 409, registerPage({ error: e.message, email }));
        throw e;
      }
      return sendHtml(res, 201, messagePage("Account created", "Your account is ready. Sign in from the Songloft Zez app. We have sent you a link to verify your email address."));
    }
    if (p === "/auth/forgot") {
      if (req.method === "GET") return sendHtml(res, 200, forgotPage());
      const form = await readForm(req, res).catch(() => new URLSearchParams());
      const user = await db.selectFrom("users").selectAll().where("email", "=", normaliseEmail(form.get("email") ?? "")).executeTakeFirst();
      if (user) {
        await sendResetMail(deps, user).catch((e) =>
          log(`[mail] password reset for ${user.email} not sent: ${e instanceof Error ? e.message : String(e)}`),
        );
      }
      // The same answer either way, so the page does not reveal who has an account.
      return sendHtml(res, 200, forgotPage({ sent: true }));
    }
    if (p === "/auth/reset") {
      if (req.method === "GET") return sendHtml(res, 200, resetPage(url.searchParams.get("token") ?? ""));
      const form = await readForm(req, res).catch(() => new URLSearchParams());
      const token = form.get("token") ?? "";
      const password = form.get("password") ?? "";
      const link = readLink(deps.linkSecret, token, "reset-password", config.now());
      const user = link ? await db.selectFrom("users").selectAll().where("id", "=", link.u).executeTakeFirst() : undefined;
      if (!link || !user || user.password_changed_at !== link.s || user.email !== link.m) {
        return sendHtml(res, 400, messagePage("Link expired", "This reset link has expired or was already used. Ask for a new one.", false));
      }
      if (password.length < PASSWORD_MIN || password.length > PASSWORD_MAX) {
        return sendHtml(res, 400, resetPage(token, `Choose a password of ${PASSWORD_MIN} to ${PASSWORD_MAX} characters.`));
      }
      const now = config.now();
      await db.transaction().execute(async (trx) => {
        await trx
          .updateTable("users")
          .set({ password_hash: await hashPassword(password), password_changed_at: Math.max(now, user.password_changed_at + 1), email_verified: 1 })
          .where("id", "=", user.id)
          .execute();
        await revokeSessions(trx, user.id, now);
      });
      return sendHtml(res, 200, messagePage("Password changed", "Your new password is set. Sign in again on each of your devices."));
    }
    if (p === "/auth/verify" && req.method === "GET") {
      const link = readLink(deps.linkSecret, url.searchParams.get("token") ?? "", "verify-email", config.now());
      const user = link ? await db.selectFrom("users").select(["id", "email"]).where("id", "=", link.u).executeTakeFirst() : undefined;
      if (!link || !user || user.email !== link.m) {
        return sendHtml(res, 400, messagePage("Link expired", "This verification link is not valid any more. Ask the app to send a new one.", false));
      }
      await db.updateTable("users").set({ email_verified: 1 }).where("id", "=", user.id).execute();
      return sendHtml(res, 200, messagePage("Email verified", "Thank you — your email address is verified."));
    }
    if (p === "/auth/desktop") {
      if (req.method === "GET") return sendHtml(res, 200, desktopCodePage(url.searchParams.get("state") ?? ""));
      const form = await readForm(req, res).catch(() => new URLSearchParams());
      const state = form.get("state") ?? "";
      const result = await submitDesktopCode(deps, state, form.get("code") ?? "");
      if (result.kind === "redirect") {
        res.writeHead(303, { location: result.location }).end();
        return;
      }
      return sendHtml(res, 400, desktopCodePage(state, result.kind === "error" ? result.message : undefined));
    }
    if (p === "/auth/oauth/callback" && req.method === "GET") {
      const state = url.searchParams.get("state") ?? "";
      const code = url.searchParams.get("code");
      if (!code) return sendHtml(res, 400, messagePage("Sign-in cancelled", "The sign-in was cancelled. Start again from the app.", false));
      const result = await completeCallback(deps, state, code);
      if (result.kind === "error") return sendHtml(res, 400, messagePage("Sign-in failed", result.message, false));
      return sendHtml(res, 200, messagePage("Signed in", "You are signed in. Return to the Songloft Zez window."));
    }
    sendHtml(res, 404, messagePage("Not found", "There is nothing at this address.", false));
  }

  const server = http.createServer({ maxHeaderSize: 4 * 1024 * 1024 }, (req, res) => {
    handle(req, res).catch((e) => {
      log(`[http] ${req.method} ${req.url}: ${e instanceof Error ? (e.stack ?? e.message) : String(e)}`);
      if (!res.headersSent) sendHtml(res, 500, messagePage("Something went wrong", "Please try again.", false));
      else res.end();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(config.port, config.host, () => resolve());
  });
  const sweep = () =>
    sweepExpired(db, config.now()).catch((e) => log(`[housekeeping] ${e instanceof Error ? e.message : String(e)}`));
  await sweep();
  const sweeper = setInterval(sweep, 60 * 60 * 1000);
  sweeper.unref();
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : config.port;
  const url = `http://${config.host}:${port}`;
  // Asked for any free port: links and the authority's address take the one bound.
  if (/:0$/.test(config.publicOrigin)) {
    config.publicOrigin = url;
    if (tsa instanceof LocalAuthority) tsa.url = `${url}/tsa`;
  }
  return {
    server,
    deps,
    url,
    async close() {
      clearInterval(sweeper);
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      await db.destroy();
    },
  };
}
