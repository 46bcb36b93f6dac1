// What the word routers share: the engine (built on the first word lookup, so services and
// tests that never look a word up do not pay for loading it), the answer cache and the
// lookup preferences that callers send along.
import { z } from "zod";
import { fail } from "../errors.js";
import { wordEngine, type WordEngine } from "../../words/src/index.js";
import { AnswerCache, type CachePrefs } from "../../words/src/cache.js";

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

/** Runs a lookup on the engine; a key makes the answer cacheable under the caller's preferences. */
export async function wordLookup<T>(log: (line: string) => void, key: unknown[] | null, prefs: CachePrefs | undefined, fn: (e: WordEngine) => T): Promise<T> {
  let engine: WordEngine;
  try {
    engine = await wordEngine();
  } catch (e) {
    log(`[words] the word data could not be loaded: ${e instanceof Error ? e.message : String(e)}`);
    fail("INTERNAL_SERVER_ERROR", "Word lookups are unavailable right now.");
  }
  return key ? cache.remember(JSON.stringify(key), prefs, () => fn(engine)) : fn(engine);
}
