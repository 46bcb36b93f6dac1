import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { wordLookup, wordText } from "./wordLookup.js";

const search = { keyword: z.string().max(100), limit: z.number().int().min(1).max(100).default(20) };

export const zezivudizRouter = router({
  getAdjectives: authedProcedure
    .input(z.strictObject({ word: wordText }))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["zz.adjectives", input.word], undefined, "adjectives", input.word)),

  getAssociations: authedProcedure
    .input(z.strictObject({ word: wordText }))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["zz.associations", input.word], undefined, "associations", input.word)),

  /** `maxRegister`: the strongest language to include ("mild", "strong" or "vulgar"). */
  searchSlang: authedProcedure
    .input(z.strictObject({ ...search, maxRegister: z.enum(["mild", "strong", "vulgar"]).default("strong") }))
    .query(async ({ ctx, input }) =>
      wordLookup(ctx.deps.log, ["zz.slang", input.keyword, input.limit, input.maxRegister], undefined, "slang", input.keyword, input.limit, input.maxRegister)),

  searchPhrases: authedProcedure
    .input(z.strictObject(search))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["zz.phrases", input.keyword, input.limit], undefined, "phrases", input.keyword, input.limit)),

  searchFigures: authedProcedure
    .input(z.strictObject(search))
    .query(async ({ ctx, input }) => wordLookup(ctx.deps.log, ["zz.figures", input.keyword, input.limit], undefined, "figures", input.keyword, input.limit)),
});
