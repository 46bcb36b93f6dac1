import { z } from "zod";
import { router, publicProcedure, resolveSession } from "../trpc.js";
import { emailSchema } from "./validation.js";
import { newId } from "../auth/tokens.js";

export const feedbackRouter = router({
  // Open to signed-out callers too: a sign-in problem is worth hearing about.
  submit: publicProcedure
    .input(
      z.strictObject({
        category: z.enum(["bug", "idea", "question"]),
        message: z.string().trim().min(1).max(5000),
        email: z.union([z.literal(""), emailSchema]).optional(),
        diagnostics: z.strictObject({
          platform: z.string().max(20),
          appVersion: z.string().max(50),
          articleId: z.string().max(200).nullish(),
          route: z.string().max(500).nullish(),
          locale: z.string().max(35).nullish(),
        }),
      }),
    )
    .mutation(async ({ ctx, input }) => {
      const session = await resolveSession(ctx);
      const id = newId("fb");
      await ctx.deps.db
        .insertInto("feedback")
        .values({
          id,
          user_id: session?.id ?? null,
          category: input.category,
          message: input.message,
          email: input.email ? input.email : null,
          diagnostics: JSON.stringify(input.diagnostics),
          created_at: ctx.deps.config.now(),
        })
        .execute();
      return { id };
    }),
});
