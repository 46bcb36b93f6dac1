import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { wordLookup, wordText } from "./wordLookup.js";

export const thesaurusRouter = router({
  getSynonyms: authedProcedure
    .input(z.strictObject({ word: wordText }))
    .query(async ({ input }) => wordLookup(["thesaurus.synonyms", input.word], undefined, (e) => e.synonyms(input.word))),
});
