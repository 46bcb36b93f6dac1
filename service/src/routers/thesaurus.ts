import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { wordLookup, wordText } from "./wordLookup.js";

export const thesaurusRouter = router({
  getSynonyms: authedProcedure
    .input(z.strictObject({ word: wordText }))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["thesaurus.synonyms", input.word], undefined, "synonyms", input.word)),
});
