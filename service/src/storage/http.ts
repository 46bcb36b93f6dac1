import { connectionExpired, driveFull, providerFailed, unreachable } from "./errors.js";

const REASONS: Record<string, string> = {
  ECONNREFUSED: "the connection was refused.",
  ENOTFOUND: "its address could not be found.",
  EAI_AGAIN: "its address could not be found.",
  ECONNRESET: "the connection was cut before an answer came.",
  UND_ERR_SOCKET: "the connection was cut before an answer came.",
  ETIMEDOUT: "it did not answer in time.",
};

/**
 * One request to a provider with the user's token. The token goes only into the header of this
 * request; nothing here keeps, logs or repeats it, and texts taken from answers are the
 * provider's error summaries, which do not carry it.
 */
export async function providerFetch(label: string, url: string, init: RequestInit & { token: string; timeoutMs: number }): Promise<Response> {
  for (let attempt = 0; ; attempt += 1) {
    const res = await once(label, url, init);
    // 429 means the request was not carried out, so sending it again cannot write twice. The
    // wait is the provider's, within bounds: a backup is a background task, but a caller waits.
    if (res.status !== 429 || attempt >= RETRIES_AFTER_429) return res;
    const wait = retryAfterMs(res.headers.get("retry-after"));
    await res.arrayBuffer();
    await new Promise((r) => setTimeout(r, wait));
  }
}

const RETRIES_AFTER_429 = 2;
const MAX_RETRY_WAIT_MS = 10_000;

function retryAfterMs(header: string | null): number {
  const seconds = header === null ? NaN : Number(header);
  if (Number.isFinite(seconds) && seconds >= 0) return Math.min(seconds * 1000, MAX_RETRY_WAIT_MS);
  const at = header === null ? NaN : Date.parse(header);
  return Number.isFinite(at) ? Math.min(Math.max(at - Date.now(), 0), MAX_RETRY_WAIT_MS) : 1000;
}

async function once(label: string, url: string, init: RequestInit & { token: string; timeoutMs: number }): Promise<Response> {
  const { token, timeoutMs, headers, ...rest } = init;
  try {
    return await fetch(url, {
      ...rest,
      headers: { ...(headers as Record<string, string> | undefined), authorization: `Bearer ${token}` },
      redirect: "error",
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (e) {
    const err = e as { name?: string; cause?: { code?: string; message?: string }; message?: string };
    if (err.name === "TimeoutError") throw unreachable(label, "it did not answer in time.");
    const code = err.cause?.code ?? "";
    const reason = REASONS[code] ?? `${err.cause?.message ?? err.message ?? "network error"}.`;
    throw unreachable(label, reason);
  }
}

/** The answer's body as JSON, or null when it is not JSON. */
export async function jsonOf(res: Response): Promise<unknown> {
  const text = await res.text();
  try {
    return JSON.parse(text);
  } catch {
    return text ? { text } : null;
  }
}

/** A short readable text from a provider's error body, whichever of their shapes it has. */
export function errorText(body: unknown, fallback: string): string {
  const b = body as Record<string, any> | null;
  const text =
    (typeof b?.error_summary === "string" && b.error_summary) ||
    (typeof b?.error?.message === "string" && b.error.message) ||
    (typeof b?.error_description === "string" && b.error_description) ||
    (typeof b?.text === "string" && b.text) ||
    fallback;
  return String(text).replace(/\s+/g, " ").trim().slice(0, 300);
}

/** Every provider answers a token it no longer accepts with 401. */
export async function failFor(label: string, what: string, res: Response, isFull: (status: number, body: unknown) => boolean): Promise<never> {
  const body = await jsonOf(res);
  if (res.status === 401) throw connectionExpired(label);
  if (isFull(res.status, body)) throw driveFull(label);
  throw providerFailed(label, what, res.status, errorText(body, res.statusText || "no details"));
}
