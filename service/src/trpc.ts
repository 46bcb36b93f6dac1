import { initTRPC } from "@trpc/server";
import type { CreateHTTPContextOptions } from "@trpc/server/adapters/standalone";
import { ZodError } from "zod";
import type { ServiceConfig } from "./config.js";
import type { Db, Dialect } from "./db/open.js";
import type { Mailer } from "./mail.js";
import type { FailureLimiter } from "./auth/rateLimit.js";
import type { TimestampAuthority } from "./tsa/authority.js";
import { hashToken } from "./auth/tokens.js";
import { compareVersions, parseClientHeader } from "./clientVersion.js";
import { BatchOrder } from "./batchOrder.js";
import { BatchPacer } from "./batchPacer.js";
import { screenedTransformer } from "./envelope.js";
import { ServiceError } from "./errors.js";
import { callerAddress } from "./http/callerAddress.js";
import { addStage, profiling, stage } from "./saveProfile.js";
import { compiledQuery } from "./db/compiled.js";

export interface AppDeps {
  db: Db;
  dialect: Dialect;
  config: ServiceConfig;
  mailer: Mailer;
  loginLimiter: FailureLimiter;
  linkSecret: string;
  tsa: TimestampAuthority;
  log: (line: string) => void;
}

export interface SessionUser {
  id: string;
  email: string;
  tokenHash: string;
  signedInAt: number;
  expiresAt: number;
}

/** The token of an `Authorization: Bearer` header, or null. */
export function bearerOf(req: CreateHTTPContextOptions["req"]): string | null {
  const auth = req.headers.authorization;
  return typeof auth === "string" && auth.startsWith("Bearer ") ? auth.slice(7).trim() : null;
}

export function makeCreateContext(deps: AppDeps) {
  return ({ req, info }: CreateHTTPContextOptions) => {
    const client = req.headers["x-songloft-client"];
    return {
      deps,
      ip: callerAddress(req, deps.config.trustedProxies),
      bearer: bearerOf(req),
      clientHeader: typeof client === "string" ? client : undefined,
      receivedAt: (req as { receivedAt?: number }).receivedAt ?? performance.now(),
      /**
       * The bearer's session, looked up once for all members of the batch; a procedure that ends
       * the session empties it, so the members after it look again.
       */
      session: { lookup: null as Promise<SessionUser | null> | null },
      batchOrder: new BatchOrder(info),
      pacer: new BatchPacer(),
      /** Words asked about by the list lookups of this request so far. */
      wordsAsked: { count: 0 },
    };
  };
}

export type Context = ReturnType<ReturnType<typeof makeCreateContext>>;

function describeZodError(e: ZodError): string {
  const issue = e.issues[0];
  if (!issue) return "Invalid input.";
  const where = issue.path.length ? `${issue.path.join(".")}: ` : "";
  return `Invalid input — ${where}${issue.message}`;
}

/** What a caller reads when the error's own text is not one of ours. */
const PLAIN_TEXTS: Record<string, string> = {
  BAD_REQUEST: "Invalid input — the request could not be read.",
  PARSE_ERROR: "Invalid input — the request could not be read.",
  NOT_FOUND: "There is no such procedure.",
  METHOD_NOT_SUPPORTED: "This procedure cannot be called with this request method.",
  UNSUPPORTED_MEDIA_TYPE: "Requests must be sent as JSON.",
  PAYLOAD_TOO_LARGE: "The request is too large.",
  INTERNAL_SERVER_ERROR: "Something went wrong on our side. Please try again.",
};

const t = initTRPC.context<Context>().create({
  transformer: screenedTransformer,
  isDev: false,
  errorFormatter({ shape, error }) {
    const message =
      error.cause instanceof ZodError
        ? describeZodError(error.cause)
        : error instanceof ServiceError
          ? shape.message
          : (PLAIN_TEXTS[shape.data.code] ?? "The request could not be completed.");
    return { ...shape, message, data: { code: shape.data.code, httpStatus: shape.data.httpStatus, path: shape.data.path } };
  },
});

export const router = t.router;

/**
 * Mutations of one batched request run one after another, in the order sent; every member of a
 * batch starts on its own turn of the event loop, so other requests are served in between.
 */
const SAVES = new Set(["song.update", "song.create"]);
const inBatchOrder = t.procedure.use(async ({ ctx, type, batchIndex, next, path }) => {
  await ctx.pacer.turn(batchIndex);
  if (profiling && SAVES.has(path)) {
    return ctx.batchOrder.inTurn(batchIndex, () => {
      addStage("queued (read, batch)", performance.now() - ctx.receivedAt);
      return stage("save", () => next());
    });
  }
  return type === "mutation" ? ctx.batchOrder.inTurn(batchIndex, () => next()) : next();
});

/**
 * Every procedure: refuse outdated clients before anything else runs. Once a minimum is set, a
 * client that does not identify itself as the desktop app with a readable version is treated as
 * older than the minimum: leaving the header out must not be a way around it.
 */
const base = inBatchOrder.use(async ({ ctx, next }) => {
  const min = ctx.deps.config.minClientVersion;
  if (min) {
    const id = parseClientHeader(ctx.clientHeader);
    if (!id || compareVersions(id.version, min) < 0) {
      throw new ServiceError({
        code: "PRECONDITION_REQUIRED",
        message: id
          ? `This version of Songloft Zez (${id.version}) is no longer supported. Please update to ${min} or later.`
          : `This version of Songloft Zez is no longer supported. Please update to ${min} or later.`,
      });
    }
  }
  return next();
});

export const publicProcedure = base;

const sessionQuery = compiledQuery((db, tokenHash: string) =>
  db
    .selectFrom("sessions")
    .innerJoin("users", "users.id", "sessions.user_id")
    .select(["users.id", "users.email", "sessions.created_at", "sessions.expires_at", "sessions.revoked_at"])
    .where("sessions.token_hash", "=", tokenHash),
);

export async function resolveSession(ctx: Pick<Context, "deps" | "bearer">): Promise<SessionUser | null> {
  if (!ctx.bearer) return null;
  const tokenHash = hashToken(ctx.bearer);
  const now = ctx.deps.config.now();
  const row = (await sessionQuery(ctx.deps.db, tokenHash)).rows[0];
  if (!row || row.revoked_at !== null || row.expires_at <= now) return null;
  return { id: row.id, email: row.email, tokenHash, signedInAt: row.created_at, expiresAt: row.expires_at };
}

/** Acts for the account of the bearer token; procedures that must do something first add it themselves. */
export const requireSession = t.middleware(async ({ ctx, next }) => {
  const lookup = (ctx.session.lookup ??= resolveSession(ctx));
  const user = await stage("auth", () => lookup);
  if (!user) throw new ServiceError({ code: "UNAUTHORIZED", message: "Your session has ended. Please sign in again." });
  return next({ ctx: { ...ctx, user } });
});

export const authedProcedure = base.use(requireSession);

/**
 * Accounts of tokens that a look-up in the database found live, for the save procedures. It only
 * says whose token it is: a save checks that the session is still live in its own first
 * statement (`lockAndNumber`), against the database every instance shares, so a sign-out or a
 * password change anywhere refuses the next save. What it spares is a look-up per save, which on
 * PostgreSQL is a round trip and a pooled connection of its own.
 */
const MAX_KNOWN_TOKENS = 10_000;
const knownTokens = new WeakMap<AppDeps, Map<string, { user: SessionUser; expiresAt: number }>>();

function knownTokensOf(deps: AppDeps) {
  let known = knownTokens.get(deps);
  if (!known) knownTokens.set(deps, (known = new Map()));
  return known;
}

/** Saves: the caller's account from a token seen before; the session itself is checked by the save. */
const requireSessionForSave = t.middleware(async ({ ctx, next }) => {
  const known = ctx.bearer ? knownTokensOf(ctx.deps) : null;
  const tokenHash = ctx.bearer ? hashToken(ctx.bearer) : null;
  const hit = known && tokenHash ? known.get(tokenHash) : undefined;
  if (hit && hit.expiresAt > ctx.deps.config.now()) return next({ ctx: { ...ctx, user: hit.user } });
  const lookup = (ctx.session.lookup ??= resolveSession(ctx));
  const user = await stage("auth", () => lookup);
  if (!user) throw new ServiceError({ code: "UNAUTHORIZED", message: "Your session has ended. Please sign in again." });
  if (known) {
    if (known.size >= MAX_KNOWN_TOKENS) known.delete(known.keys().next().value!);
    known.set(user.tokenHash, { user, expiresAt: user.expiresAt });
  }
  return next({ ctx: { ...ctx, user } });
});

/** For procedures that pass `ctx.user.tokenHash` to `lockAndNumber`, which refuses an ended session. */
export const savingProcedure = base.use(requireSessionForSave);
