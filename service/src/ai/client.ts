import type { AiSettings } from "./settings.js";

export type ChatPart = { type: "text"; text: string } | { type: "image_url"; image_url: { url: string } };
export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string | ChatPart[];
}

export interface CompletionRequest {
  messages: ChatMessage[];
  maxTokens: number;
  temperature: number;
  /** Uses the vision model (for messages that carry an image). */
  vision?: boolean;
  /** The caller went away: the backend's work is no longer wanted. */
  signal?: AbortSignal;
}

export type CompletionResult = { ok: true; text: string } | { ok: false; error: string };

export const AI_ERRORS = {
  notConfigured: "The writing assistant is not configured on this service",
  refused: "The writing assistant's backend refused this service's credentials. Please tell the service's operator.",
  noModel: "The writing assistant's model is not available on its backend. Please tell the service's operator.",
  busy: "The writing assistant is busy right now. Please try again in a moment.",
  failed: "The writing assistant's backend failed to answer. Please try again.",
  rejected: "The writing assistant's backend could not handle this request.",
  timeout: "The writing assistant took too long to answer. Please try again.",
  unreachable: "The writing assistant's backend could not be reached. Please try again later.",
  unreadable: "The writing assistant sent an answer that could not be read. Please try again.",
  empty: "The writing assistant sent an empty answer. Please try again.",
  cancelled: "The request to the writing assistant was cancelled.",
} as const;

/**
 * Removes the operator's key from text that came back from the backend: providers echo a wrong
 * key (or most of it) in their error messages, and those messages go to our log.
 */
export function redactKey(text: string, key: string | null): string {
  let out = text;
  if (key) {
    out = out.split(key).join("[key]");
    // A provider may echo a shortened form ("sk-abc…wxyz"): hide any long piece of the key too.
    for (let len = Math.min(key.length - 1, 24); len >= 8; len--) {
      for (let i = 0; i + len <= key.length; i += len) out = out.split(key.slice(i, i + len)).join("[key]");
    }
  }
  return out.replace(/\b(sk|key|api)[-_][A-Za-z0-9_*.\-]{6,}/gi, "[key]");
}

function statusError(status: number): string {
  if (status === 401 || status === 403) return AI_ERRORS.refused;
  if (status === 404) return AI_ERRORS.noModel;
  if (status === 408 || status === 504) return AI_ERRORS.timeout;
  if (status === 429) return AI_ERRORS.busy;
  if (status >= 500) return AI_ERRORS.failed;
  return AI_ERRORS.rejected;
}

/** One chat completion against the configured backend; every failure is a value with a text for people. */
export async function complete(settings: AiSettings, req: CompletionRequest, log: (line: string) => void): Promise<CompletionResult> {
  if (!settings.baseUrl) return { ok: false, error: AI_ERRORS.notConfigured };
  const model = req.vision ? settings.visionModel : settings.model;
  const timeout = AbortSignal.timeout(settings.timeoutMs);
  const signal = req.signal ? AbortSignal.any([timeout, req.signal]) : timeout;
  const started = Date.now();
  const where = `[ai] ${model}`;
  let res: Response;
  try {
    res = await fetch(`${settings.baseUrl}/chat/completions`, {
      method: "POST",
      headers: {
        "content-type": "application/json",
        accept: "application/json",
        ...(settings.apiKey ? { authorization: `Bearer ${settings.apiKey}` } : {}),
      },
      body: JSON.stringify({ model, messages: req.messages, max_tokens: req.maxTokens, temperature: req.temperature, stream: false }),
      signal,
    });
  } catch (e) {
    if (timeout.aborted) {
      log(`${where}: no answer within ${settings.timeoutMs} ms`);
      return { ok: false, error: AI_ERRORS.timeout };
    }
    if (req.signal?.aborted) return { ok: false, error: AI_ERRORS.cancelled };
    const cause = (e as { cause?: { code?: string; message?: string } }).cause;
    log(`${where}: backend unreachable: ${redactKey(cause?.code ?? cause?.message ?? String(e), settings.apiKey)}`);
    return { ok: false, error: AI_ERRORS.unreachable };
  }

  let raw: string;
  try {
    raw = await res.text();
  } catch {
    if (timeout.aborted) {
      log(`${where}: answer not finished within ${settings.timeoutMs} ms`);
      return { ok: false, error: AI_ERRORS.timeout };
    }
    if (req.signal?.aborted) return { ok: false, error: AI_ERRORS.cancelled };
    log(`${where}: the connection broke during the answer`);
    return { ok: false, error: AI_ERRORS.unreachable };
  }

  if (!res.ok) {
    let detail = raw.slice(0, 300);
    try {
      const parsed = JSON.parse(raw) as { error?: { message?: unknown } | string };
      const m = typeof parsed.error === "string" ? parsed.error : parsed.error?.message;
      if (typeof m === "string") detail = m;
    } catch {
      /* not JSON: the start of the body says enough */
    }
    log(`${where}: backend answered ${res.status}: ${redactKey(detail, settings.apiKey)}`);
    return { ok: false, error: statusError(res.status) };
  }

  let content: unknown;
  try {
    const parsed = JSON.parse(raw) as { choices?: { message?: { content?: unknown } }[] };
    content = parsed.choices?.[0]?.message?.content;
  } catch {
    log(`${where}: answer is not JSON (${res.headers.get("content-type") ?? "no type"})`);
    return { ok: false, error: AI_ERRORS.unreadable };
  }
  // Some servers answer content as a list of text parts, like the requests.
  if (Array.isArray(content)) {
    content = content.map((p: { text?: unknown }) => (typeof p?.text === "string" ? p.text : "")).join("");
  }
  if (typeof content !== "string") {
    log(`${where}: answer holds no message content`);
    return { ok: false, error: AI_ERRORS.unreadable };
  }
  // Reasoning models put their thinking in the content before the answer.
  const text = content.replace(/<think>[\s\S]*?<\/think>/gi, "").trim();
  if (!text) {
    log(`${where}: empty answer`);
    return { ok: false, error: AI_ERRORS.empty };
  }
  log(`${where}: answered in ${Date.now() - started} ms`);
  return { ok: true, text };
}
