// What the word routers share: the word thread (started with the service by `startWordThread`,
// otherwise on the first word lookup, so tests that never look a word up do not pay for loading
// the engine), the answer cache and the lookup preferences that callers send along.
import { z } from "zod";
import { fail } from "../errors.js";
import type { WordEngine } from "../../words/src/index.js";
import { AnswerCache, type CachePrefs } from "../../words/src/cache.js";
import { WordLookupError, WordThread, type WordMethod } from "../words/thread.js";

export const wordText = z.string().max(100);

export const cachePrefs = z.strictObject({
  cacheResults: z.boolean().optional(),
  cacheExpiryHours: z.number().int().min(1).max(168).optional(),
}).optional();

export const lookupPrefs = z.strictObject({
  useCmuDictionary: z.boolean().optional(),
  useDatamuseApi: z.boolean().optional(),
  cacheResults: z.boolean().optional(),
  cacheExpiryHours: z.number().int().min(1).max(168).optional(),
}).optional();

/**
 * The sources a caller allows. The pronouncing dictionary can be switched off (queries are then
 * pronounced by rules); the online word source is stood in for by this service's own word lists.
 * Null when the caller switched every source off.
 */
export function sourceOptions(prefs: z.infer<typeof lookupPrefs>): { useDictionary: boolean } | null {
  const dict = prefs?.useCmuDictionary !== false;
  const online = prefs?.useDatamuseApi !== false;
  return dict || online ? { useDictionary: dict } : null;
}

const cache = new AnswerCache();
const thread = new WordThread();

/** Loads the word engine now, beside the service's own start, and keeps its thread running. */
export function startWordThread(log: (line: string) => void): void {
  thread.warm(log);
}

/**
 * Runs one engine method on the word thread; a key makes the answer cacheable under the caller's
 * preferences. Callers asking the same thing at once share one lookup; a failed one is not kept.
 */
export async function wordLookup<M extends WordMethod>(
  log: (line: string) => void,
  key: unknown[] | null,
  prefs: CachePrefs | undefined,
  method: M,
  ...args: Parameters<WordEngine[M]>
): Promise<ReturnType<WordEngine[M]>> {
  const run = () =>
    thread.call(method, args).catch((e: unknown): never => {
      const stage = e instanceof WordLookupError ? e.stage : "lookup";
      const detail = e instanceof Error ? e.message : String(e);
      if (stage === "lookup") {
        log(`[words] ${method} failed: ${detail}`);
        fail("INTERNAL_SERVER_ERROR", "The word lookup failed. Please try again.");
      }
      log(`[words] the word data could not be loaded: ${detail}`);
      fail("INTERNAL_SERVER_ERROR", "Word lookups are unavailable right now.");
    });
  if (!key) return run();
  const cacheKey = JSON.stringify(key);
  const answer = cache.remember(cacheKey, prefs, run);
  return answer.catch((e: unknown) => {
    cache.forget(cacheKey);
    throw e;
  });
}
