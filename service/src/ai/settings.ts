/** Operator settings of the writing assistant: any OpenAI-compatible chat-completions endpoint. */
export interface AiSettings {
  /** Base address ending before `/chat/completions`, e.g. `http://127.0.0.1:8080/v1`; null leaves the assistant off. */
  baseUrl: string | null;
  /** Sent as a bearer token; local servers usually need none. */
  apiKey: string | null;
  model: string;
  /** Model for reading photographed lyric sheets; the text model when unset. */
  visionModel: string;
  /** Longest wait for one answer from the backend. */
  timeoutMs: number;
  /** Assistant requests one account may make in an hour. */
  requestsPerHour: number;
}

function positiveInt(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (!raw) return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n <= 0) throw new Error(`${name} is not a positive whole number: ${raw}`);
  return n;
}

export function aiSettingsFromEnv(env: NodeJS.ProcessEnv): AiSettings {
  const base = env.SONGLOFT_AI_BASE_URL?.trim() || null;
  let baseUrl: string | null = null;
  if (base) {
    let u: URL;
    try {
      u = new URL(base);
    } catch {
      throw new Error(`SONGLOFT_AI_BASE_URL is not an address: ${base}`);
    }
    if (u.protocol !== "http:" && u.protocol !== "https:") throw new Error(`SONGLOFT_AI_BASE_URL must be http or https: ${base}`);
    // Both spellings of a base address are common in backends' own docs.
    baseUrl = base.replace(/\/+$/, "").replace(/\/chat\/completions$/, "");
  }
  const model = env.SONGLOFT_AI_MODEL?.trim() ?? "";
  if (baseUrl && !model) throw new Error("SONGLOFT_AI_MODEL must name the model when SONGLOFT_AI_BASE_URL is set");
  return {
    baseUrl,
    apiKey: env.SONGLOFT_AI_API_KEY?.trim() || null,
    model,
    visionModel: env.SONGLOFT_AI_VISION_MODEL?.trim() || model,
    timeoutMs: positiveInt(env, "SONGLOFT_AI_TIMEOUT_MS", 60_000),
    requestsPerHour: positiveInt(env, "SONGLOFT_AI_REQUESTS_PER_HOUR", 300),
  };
}
