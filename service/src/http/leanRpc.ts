// The direct route for mutations sent by POST, the path every save takes. The framework's HTTP
// adapter first turns the Node request into a Fetch `Request` (headers object, body stream,
// abort signals) and its answer back from a `Response` stream; on a save that costs more CPU than
// the save itself. This route calls the same procedures with the same context, middleware and
// validation, and answers the same envelope, error shapes and statuses, written in one piece.
// Anything it does not recognise (queries, streaming, other content types, odd paths) it leaves
// to the framework, so behaviour outside the common case is the framework's own.
import type http from "node:http";
import { getErrorShape, getTRPCErrorFromUnknown, transformTRPCResponse, TRPCError, type AnyTRPCProcedure } from "@trpc/server";
import { getHTTPStatusCode, type TRPCRequestInfo } from "@trpc/server/http";
import type { AppRouter } from "../router.js";
import type { Context } from "../trpc.js";

type Procedure = AnyTRPCProcedure & ((opts: {
  path: string;
  getRawInput: () => Promise<unknown>;
  ctx: unknown;
  type: "mutation";
  signal: AbortSignal | undefined;
  batchIndex: number;
}) => Promise<unknown>);

type CreateContext = (opts: { req: http.IncomingMessage; res: http.ServerResponse; info: TRPCRequestInfo }) => Context;
type OnError = (opts: { error: TRPCError; path: string | undefined; input: unknown; ctx: Context; type: "mutation"; req: http.IncomingMessage }) => void;

/** Procedure names as clients send them: nothing to decode, no separators to map. */
const PLAIN_PATHS = /^[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)*(?:,[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)*)*$/;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && !Array.isArray(v) && typeof v === "object";

function isJson(contentType: string | undefined): boolean {
  return contentType?.toLowerCase().split(";", 1)[0]?.trim() === "application/json";
}

/**
 * The framework reads every input of a batch at once, on the first member that asks, and a
 * failure (unreadable JSON, a refused envelope) is every member's answer. Kept so here.
 */
function inputReader(body: string, batch: boolean, count: number, deserialize: (v: unknown) => unknown) {
  let outcome: { ok: true; value: Record<number, unknown> } | { ok: false; error: unknown } | null = null;
  const readAll = (): Record<number, unknown> => {
    const acc: Record<number, unknown> = Object.create(null);
    const inputs: unknown = body ? JSON.parse(body) : undefined;
    if (inputs === undefined) return acc;
    if (!batch) {
      acc[0] = deserialize(inputs);
      return acc;
    }
    if (!isObject(inputs)) throw new TRPCError({ code: "BAD_REQUEST", message: '"input" needs to be an object when doing a batch call' });
    for (let i = 0; i < count; i++) {
      const input = inputs[i];
      if (input !== undefined) acc[i] = deserialize(input);
    }
    return acc;
  };
  const read = (): Record<number, unknown> => {
    if (!outcome) {
      try {
        outcome = { ok: true, value: readAll() };
      } catch (cause) {
        const error =
          cause instanceof TRPCError
            ? cause
            : new TRPCError({ code: "BAD_REQUEST", message: cause instanceof Error ? cause.message : "Invalid input", cause });
        outcome = { ok: false, error };
      }
    }
    if (!outcome.ok) throw outcome.error;
    return outcome.value;
  };
  return {
    get: async (index: number) => read()[index],
    /** What was read for one member, if reading has happened and succeeded. */
    result: (index: number) => (outcome?.ok ? outcome.value[index] : undefined),
  };
}

/**
 * Answers the request when it is a POST of mutations in JSON, and returns true; otherwise
 * returns false and has written nothing. `body` is the request's text, already read.
 */
export function leanMutation(
  opts: { router: AppRouter; createContext: CreateContext; onError: OnError; basePath: string },
  req: http.IncomingMessage,
  res: http.ServerResponse,
  url: URL,
  body: string,
): boolean {
  if (req.method !== "POST" || !isJson(req.headers["content-type"])) return false;
  // Streamed answers are the framework's.
  if (req.headers["trpc-accept"] !== undefined || /(^|,)\s*application\/jsonl\s*(,|$)/.test(req.headers.accept ?? "")) return false;
  const batchParam = url.searchParams.get("batch");
  const params = [...url.searchParams.keys()];
  if (params.some((k) => k !== "batch") || (batchParam !== null && batchParam !== "1")) return false;
  const pathText = url.pathname.slice(opts.basePath.length);
  if (!PLAIN_PATHS.test(pathText)) return false;
  const batch = batchParam === "1";
  const paths = batch ? pathText.split(",") : [pathText];
  if (!batch && pathText.includes(",")) return false;
  const { procedures } = opts.router._def as unknown as { procedures: Record<string, Procedure | undefined> };
  const procs: Procedure[] = [];
  for (const p of paths) {
    const proc = Object.hasOwn(procedures, p) ? procedures[p] : undefined;
    if (!proc || proc._def.type !== "mutation") return false;
    procs.push(proc);
  }

  const config = opts.router._def._config;
  const inputs = inputReader(body, batch, paths.length, (v) => config.transformer.input.deserialize(v));
  const calls = paths.map((path, batchIndex) => ({
    batchIndex,
    path,
    procedure: procs[batchIndex]!,
    getRawInput: () => inputs.get(batchIndex),
    result: () => inputs.result(batchIndex),
  }));
  // A client that goes away (a cancelled suggestion, a closed window) stops work that waits on
  // others, as the framework's own adapter does: its request's signal aborts when the answer can
  // no longer be delivered.
  const abort = new AbortController();
  res.once("close", () => {
    if (!res.writableFinished) abort.abort();
  });
  const info = {
    isBatchCall: batch,
    accept: null,
    calls,
    type: "mutation",
    connectionParams: null,
    signal: abort.signal,
    url,
  } as unknown as TRPCRequestInfo;
  let ctx: Context;
  try {
    ctx = opts.createContext({ req, res, info });
  } catch {
    return false;
  }

  void Promise.all(
    calls.map(async (call) => {
      try {
        const data = await call.procedure({
          path: call.path,
          getRawInput: call.getRawInput,
          ctx,
          type: "mutation",
          signal: abort.signal,
          batchIndex: call.batchIndex,
        });
        return { result: { data } } as const;
      } catch (cause) {
        const error = getTRPCErrorFromUnknown(cause);
        const input = call.result();
        opts.onError({ error, path: call.path, input, ctx, type: "mutation", req });
        return { error: getErrorShape({ config, ctx, error, input, path: call.path, type: "mutation" }), cause: error } as const;
      }
    }),
  )
    .then((settled) => {
      const items = settled.map((s) => ("error" in s ? { error: s.error } : s));
      const errors = settled.map((s) => ("cause" in s ? s.cause : undefined));
      const status = getHTTPStatusCode(items as never, errors as never);
      const text = JSON.stringify(transformTRPCResponse(config, (batch ? items : items[0]) as never));
      res.writeHead(status, {
        vary: "trpc-accept, accept",
        "content-type": "application/json",
        "content-length": Buffer.byteLength(text),
      });
      res.end(text);
    })
    .catch((cause: unknown) => {
      // Only serialising an answer can fail here; the framework answers that with one error shape.
      const error = getTRPCErrorFromUnknown(cause);
      opts.onError({ error, path: undefined, input: undefined, ctx, type: "mutation", req });
      const shape = getErrorShape({ config, ctx, error, input: undefined, path: undefined, type: "mutation" });
      const text = JSON.stringify(transformTRPCResponse(config, { error: shape } as never));
      if (!res.headersSent) res.writeHead(getHTTPStatusCode({ error: shape } as never, [error]), { vary: "trpc-accept, accept", "content-type": "application/json" });
      res.end(text);
    });
  return true;
}
