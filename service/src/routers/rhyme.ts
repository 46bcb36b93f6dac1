import { z } from "zod";
import { router, authedProcedure, publicProcedure, requireSession } from "../trpc.js";
import { fail } from "../errors.js";
import { wordLookup, sourceOptions, lookupPrefs, cachePrefs, wordText } from "./wordLookup.js";

const limit = (max: number, fallback: number) => z.number().int().min(1).max(max).default(fallback);
/** A song's words many times over; the longest dictionary words stay well below the length. */
const wordList = z.array(z.string().max(50)).max(1000);

/**
 * Words the list lookups of one request may ask about in all: a batch of such lookups is the
 * heaviest thing a caller can ask of the word engine.
 */
const WORDS_PER_REQUEST = 2000;

/**
 * A list lookup spends the budget before anything that waits (the session check reads the
 * database): members of a batch start in the order sent, so which one is refused does not depend
 * on how fast the database answered.
 */
const listLookup = publicProcedure
  .input(z.strictObject({ words: wordList }))
  .use(({ ctx, input, next }) => {
    ctx.wordsAsked.count += input.words.length;
    if (ctx.wordsAsked.count > WORDS_PER_REQUEST) {
      fail("PAYLOAD_TOO_LARGE", `One request may ask about at most ${WORDS_PER_REQUEST} words in lists.`);
    }
    return next();
  })
  .use(requireSession);

export const rhymeRouter = router({
  getAllSuggestions: authedProcedure.input(z.strictObject({ word: wordText })).query(async ({ ctx, input }) =>
    wordLookup(ctx.deps.log, ["rhyme.all", input.word], undefined, "rhymes", input.word, 50).then(({ perfect, near, assonance }) => ({ perfect, near, assonance })),
  ),

  /** `source` says where the query's pronunciation came from: "cmu", "rules", "none" (every source switched off) or "error". */
  getAllSuggestionsWithFallback: authedProcedure
    .input(z.strictObject({ word: wordText, prefs: lookupPrefs, limit: limit(500, 50) }))
    .query(async ({ ctx, input }) => {
      const src = sourceOptions(input.prefs);
      if (!src) return { perfect: [], near: [], assonance: [], source: "none" as const };
      try {
        return await wordLookup(ctx.deps.log, ["rhyme.allFb", input.word, input.limit, src.useDictionary], input.prefs, "rhymes", input.word, input.limit, src);
      } catch (e) {
        // This procedure reports a failed lookup in its answer instead of as an error.
        ctx.deps.log(`[words] rhyme lookup for "${input.word}" failed: ${e instanceof Error ? e.message : String(e)}`);
        return { perfect: [], near: [], assonance: [], source: "error" as const };
      }
    }),

  getSoundsLike: authedProcedure
    .input(z.strictObject({ word: wordText, limit: limit(50, 20), prefs: lookupPrefs }))
    .query(async ({ ctx, input }) => {
      const src = sourceOptions(input.prefs);
      if (!src) return [];
      return wordLookup(ctx.deps.log, ["rhyme.soundsLike", input.word, input.limit, src.useDictionary], input.prefs, "soundsLike", input.word, input.limit, src);
    }),

  findMultiSyllable: authedProcedure
    .input(z.strictObject({
      word: z.string().max(200),
      syllables: z.union([z.literal("auto"), z.literal(2), z.literal(3), z.literal(4)]).default("auto"),
      limit: limit(50, 25),
      prefs: lookupPrefs,
    }))
    .query(async ({ ctx, input }) => {
      const src = sourceOptions(input.prefs) ?? { useDictionary: true };
      return wordLookup(ctx.deps.log, ["rhyme.multi", input.word, input.syllables, input.limit, src.useDictionary], input.prefs, "multiSyllable", input.word, input.syllables, input.limit, src);
    }),

  getWordFamily: authedProcedure
    .input(z.strictObject({ word: wordText, prefs: cachePrefs }))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["rhyme.family", input.word], input.prefs, "wordFamily", input.word)),

  autocompleteWordsByPrefix: authedProcedure
    .input(z.strictObject({ prefix: z.string().max(100), limit: limit(50, 8) }))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["rhyme.complete", input.prefix, input.limit], undefined, "complete", input.prefix, input.limit)),

  analyzeLineEndRhymes: listLookup.query(async ({ ctx, input }) => wordLookup(ctx.deps.log, null, undefined, "lineEndRhymes", input.words)),

  getStressPatterns: listLookup.query(async ({ ctx, input }) => wordLookup(ctx.deps.log, null, undefined, "stressPatterns", input.words)),
});
