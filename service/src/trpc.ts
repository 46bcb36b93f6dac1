import { initTRPC, TRPCError } from "@trpc/server";
import type { CreateHTTPContextOptions } from "@trpc/server/adapters/standalone";
import superjson from "superjson";
import { ZodError } from "zod";
import type { ServiceConfig } from "./config.js";
import type { Db, Dialect } from "./db/open.js";
import type { Mailer } from "./mail.js";
import type { FailureLimiter } from "./auth/rateLimit.js";
import type { TimestampAuthority } from "./tsa/authority.js";
import { hashToken } from "./auth/tokens.js";
import { compareVersions, parseClientHeader } from "./clientVersion.js";
import { BatchOrder } from "./batchOrder.js";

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
}

export function makeCreateContext(deps: AppDeps) {
  return ({ req, info }: CreateHTTPContextOptions) => {
    const auth = req.headers.authorization;
    const client = req.headers["x-songloft-client"];
    return {
      deps,
      ip: req.socket.remoteAddress ?? "unknown",
      bearer: typeof auth === "string" && auth.startsWith("Bearer ") ? auth.slice(7).trim() : null,
      clientHeader: typeof client === "string" ? client : undefined,
      batchOrder: new BatchOrder(info),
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

const t = initTRPC.context<Context>().create({
  transformer: superjson,
  isDev: false,
  errorFormatter({ shape, error }) {
    const message = error.cause instanceof ZodError ? describeZodError(error.cause) : shape.message;
    return { ...shape, message, data: { code: shape.data.code, httpStatus: shape.data.httpStatus, path: shape.data.path } };
  },
});

export const router = t.router;

const FORBIDDEN_KEYS = new Set(["__proto__", "constructor", "prototype"]);

function hasForbiddenKey(value: unknown, depth = 0): boolean {
  if (depth > 64) return true;
  if (value === null || typeof value !== "object") return false;
  if (value instanceof Date) return false;
  if (value instanceof Map) {
    for (const [k, v] of value) if ((typeof k === "string" && FORBIDDEN_KEYS.has(k)) || hasForbiddenKey(v, depth + 1)) return true;
    return false;
  }
  if (value instanceof Set) {
    for (const v of value) if (hasForbiddenKey(v, depth + 1)) return true;
    return false;
  }
  for (const key of Object.keys(value)) {
    if (FORBIDDEN_KEYS.has(key)) return true;
    if (hasForbiddenKey((value as Record<string, unknown>)[key], depth + 1)) return true;
  }
  return false;
}

/** Mutations of one batched request run one after another, in the order sent. */
const inBatchOrder = t.procedure.use(({ ctx, type, batchIndex, next }) =>
  type === "mutation" ? ctx.batchOrder.inTurn(batchIndex, () => next()) : next(),
);

/** Every procedure: refuse outdated clients and poisoned inputs before anything else runs. */
const base = inBatchOrder.use(async ({ ctx, getRawInput, next }) => {
  const min = ctx.deps.config.minClientVersion;
  if (min) {
    const id = parseClientHeader(ctx.clientHeader);
    if (id && compareVersions(id.version, min) < 0) {
      throw new TRPCError({
        code: "PRECONDITION_REQUIRED",
        message: `This version of Songloft Zez (${id.version}) is no longer supported. Please update to ${min} or later.`,
      });
    }
  }
  const raw = await getRawInput();
  if (hasForbiddenKey(raw)) {
    throw new TRPCError({ code: "BAD_REQUEST", message: "Invalid input — keys named __proto__, constructor or prototype are not accepted." });
  }
  return next();
});

export const publicProcedure = base;

export async function resolveSession(ctx: Context): Promise<SessionUser | null> {
  if (!ctx.bearer) return null;
  const tokenHash = hashToken(ctx.bearer);
  const now = ctx.deps.config.now();
  const row = await ctx.deps.db
    .selectFrom("sessions")
    .innerJoin("users", "users.id", "sessions.user_id")
    .select(["users.id", "users.email", "sessions.created_at", "sessions.expires_at", "sessions.revoked_at"])
    .where("sessions.token_hash", "=", tokenHash)
    .executeTakeFirst();
  if (!row || row.revoked_at !== null || row.expires_at <= now) return null;
  return { id: row.id, email: row.email, tokenHash, signedInAt: row.created_at };
}

export const authedProcedure = base.use(async ({ ctx, next }) => {
  const user = await resolveSession(ctx);
  if (!user) throw new TRPCError({ code: "UNAUTHORIZED", message: "Your session has ended. Please sign in again." });
  return next({ ctx: { ...ctx, user } });
});
