import { z } from "zod";
import { router, authedProcedure, type Context, type SessionUser } from "../trpc.js";
import { fail } from "../errors.js";
import { FailureLimiter } from "../auth/rateLimit.js";
import { AI_ERRORS, complete, type ChatMessage } from "../ai/client.js";
import {
  chatPrompt,
  feedbackPrompt,
  metaphorPrompt,
  rhymePrompt,
  sectionPrompt,
  songPrompt,
  suggestLinePrompt,
  transcribePrompt,
  type SongContext,
} from "../ai/prompts.js";
import { normalizeLabels, parseBlock, parseList, parseMetaphors, parseWords } from "../ai/parse.js";

const HOUR = 60 * 60 * 1000;
/** How many line suggestions an answer holds; the app shows some of them. */
const SUGGESTIONS = 5;

const short = (max: number) => z.string().max(max);
const lyricsText = z.string().max(100_000);
// Metadata arrives as the song stores it: absent, null or empty all mean "not set".
const meta = {
  genre: short(100).nullish(),
  key: short(50).nullish(),
  bpm: z.number().min(1).max(1000).nullish(),
  tone: short(40).nullish(),
  preferredLanguage: short(60).nullish(),
};

function songContext(input: { title?: string | null; genre?: string | null; key?: string | null; bpm?: number | null; tone?: string | null; preferredLanguage?: string | null }): SongContext {
  const s = (v: string | null | undefined) => (v && v.trim() ? v.trim() : undefined);
  return {
    title: s(input.title),
    genre: s(input.genre),
    key: s(input.key),
    bpm: typeof input.bpm === "number" ? Math.round(input.bpm) : undefined,
    tone: s(input.tone),
    preferredLanguage: s(input.preferredLanguage),
  };
}

const limiters = new WeakMap<object, FailureLimiter>();

/**
 * Refuses before anything is counted when there is no backend, so an unconfigured service never
 * pretends; otherwise counts the request against the account's hourly allowance (in the
 * database, so every instance counts against the same allowance).
 */
async function admit(ctx: Context & { user: SessionUser }): Promise<void> {
  const settings = ctx.deps.config.ai;
  if (!settings.baseUrl) fail("PRECONDITION_FAILED", AI_ERRORS.notConfigured);
  let limiter = limiters.get(ctx.deps);
  if (!limiter) {
    limiter = new FailureLimiter(ctx.deps.db, "ai", HOUR, ctx.deps.config.now);
    limiters.set(ctx.deps, limiter);
  }
  if (!(await limiter.admit([[`user:${ctx.user.id}`, settings.requestsPerHour]]))) {
    fail("TOO_MANY_REQUESTS", "You have used the writing assistant a lot in the last hour. Please try again later.");
  }
}

async function ask(ctx: Context, messages: ChatMessage[], opts: { maxTokens: number; temperature: number; vision?: boolean; signal?: AbortSignal }): Promise<string> {
  const r = await complete(ctx.deps.config.ai, { messages, ...opts }, ctx.deps.log);
  if (!r.ok) fail(r.error === AI_ERRORS.timeout ? "GATEWAY_TIMEOUT" : r.error === AI_ERRORS.busy ? "TOO_MANY_REQUESTS" : "BAD_GATEWAY", r.error);
  return r.text;
}

function nothingUsable(): never {
  return fail("BAD_GATEWAY", AI_ERRORS.unreadable);
}

/** A completion of the partial line, as the text that goes after it. */
function continuation(candidate: string, partial: string): string {
  let s = candidate;
  const p = partial.trim();
  if (p && s.toLowerCase().startsWith(p.toLowerCase())) s = s.slice(p.length);
  else if (/^(\.\.\.|…)/.test(s)) s = s.replace(/^(\.\.\.|…)\s*/, "");
  s = s.replace(/^\s+/, "");
  if (!s) return "";
  // Lines are trimmed while parsed; the space between the writer's last word and ours comes back here.
  return /\S$/.test(partial) && /^[\p{L}\p{N}"'“(]/u.test(s) ? ` ${s}` : s;
}

const cursorContext = z.strictObject({
  before: z.array(short(500)).max(8),
  after: z.array(short(500)).max(8),
  section: short(40).nullable(),
});

export const aiRouter = router({
  suggestLine: authedProcedure
    .input(
      z.strictObject({
        lyrics: lyricsText,
        ...meta,
        songId: short(128).nullish(),
        mode: z.enum(["next-line", "complete-line"]).optional(),
        partialLine: short(500).optional(),
        cursorContext: cursorContext.optional(),
      }),
    )
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const inline = input.mode ? { mode: input.mode, partialLine: input.partialLine, cursorContext: input.cursorContext } : undefined;
      const text = await ask(ctx, suggestLinePrompt(songContext(input), input.lyrics, SUGGESTIONS, inline), {
        maxTokens: 300,
        temperature: 0.9,
        signal,
      });
      let lines = parseList(text, SUGGESTIONS);
      if (input.mode === "complete-line") lines = lines.map((l) => continuation(l, input.partialLine ?? ""));
      const suggestions = lines.filter((l) => l.trim());
      if (suggestions.length === 0) nothingUsable();
      return { suggestions };
    }),

  generateSection: authedProcedure
    .input(
      z.strictObject({
        sectionType: z.enum(["verse", "chorus", "bridge", "pre-chorus", "outro", "intro"]),
        existingLyrics: lyricsText,
        ...meta,
      }),
    )
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const text = await ask(ctx, sectionPrompt(songContext(input), input.sectionType, input.existingLyrics), { maxTokens: 600, temperature: 0.85, signal });
      // We asked for the lines without a label; a label the model added anyway is dropped.
      const section = normalizeLabels(parseBlock(text)).replace(/^\[[^\]\n]*\]\n+/, "");
      if (!section.trim()) nothingUsable();
      return { section };
    }),

  generateSong: authedProcedure
    .input(
      z.strictObject({
        title: short(255).nullish(),
        genre: short(100),
        mood: short(100),
        theme: short(500),
        key: meta.key,
        bpm: meta.bpm,
        structure: z.array(z.enum(["verse", "chorus", "bridge", "pre-chorus", "outro", "intro"])).min(1).max(16),
        style: short(200).optional(),
        preferredLanguage: meta.preferredLanguage,
      }),
    )
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const c = songContext(input);
      const text = await ask(
        ctx,
        songPrompt({ ...c, genre: input.genre.trim() || "pop", mood: input.mood.trim() || "emotional", theme: input.theme.trim() || "love", structure: input.structure, style: input.style?.trim() || undefined }),
        { maxTokens: 1400, temperature: 0.9, signal },
      );
      const song = normalizeLabels(parseBlock(text));
      if (!song.trim()) nothingUsable();
      return { song };
    }),

  feedback: authedProcedure
    .input(z.strictObject({ lyrics: lyricsText.refine((s) => s.trim().length > 0, { message: "must not be blank" }), title: short(255).nullish(), ...meta }))
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const text = await ask(ctx, feedbackPrompt(songContext(input), input.lyrics), { maxTokens: 900, temperature: 0.6, signal });
      return { feedback: parseBlock(text) || text.trim() };
    }),

  chat: authedProcedure
    .input(
      z.strictObject({
        messages: z
          .array(z.strictObject({ role: z.enum(["user", "assistant"]), content: z.string().min(1).max(4000) }))
          .min(1)
          .max(10)
          .refine((m) => m[m.length - 1]?.role === "user", { message: "must end with the writer's message" }),
        currentLyrics: z.string().max(2000).optional(),
        ...meta,
      }),
    )
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      // A reply quoting lines in a fence is still a reply: only packaging around the whole goes.
      const text = await ask(ctx, chatPrompt(songContext(input), input.currentLyrics ?? "", input.messages), { maxTokens: 800, temperature: 0.7, signal });
      return { reply: text.trim() };
    }),

  transcribeImage: authedProcedure
    .input(
      z.strictObject({
        // About 8 MB of image: a phone photo of a page, with room to spare.
        imageBase64: z.string().min(4).max(11_200_000).regex(/^[A-Za-z0-9+/]+={0,2}$/, "must be Base64 without a data-URL prefix"),
        mimeType: z.enum(["image/jpeg", "image/png", "image/webp"]),
      }),
    )
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const text = await ask(ctx, transcribePrompt(input.imageBase64, input.mimeType), { maxTokens: 2000, temperature: 0, vision: true, signal });
      const out = parseBlock(text);
      if (!out.trim()) nothingUsable();
      return { text: out };
    }),

  getMetaphors: authedProcedure
    .input(z.strictObject({ concept: z.string().trim().min(1).max(100), count: z.number().int().min(1).max(12).default(6), style: short(40).default("poetic") }))
    .mutation(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const text = await ask(ctx, metaphorPrompt(input.concept, input.count, input.style), { maxTokens: 600, temperature: 0.9, signal });
      const r = parseMetaphors(text, input.count);
      if (r.metaphors.length === 0 && r.similes.length === 0) nothingUsable();
      return r;
    }),

  aiRhymes: authedProcedure
    .input(z.strictObject({ word: z.string().trim().min(1).max(50), count: z.number().int().min(1).max(10), preferredLanguage: meta.preferredLanguage }))
    .query(async ({ ctx, input, signal }) => {
      await admit(ctx);
      const text = await ask(ctx, rhymePrompt(input.word, input.count, input.preferredLanguage?.trim() || undefined), { maxTokens: 200, temperature: 0.5, signal });
      return { rhymes: parseWords(text, input.word, input.count) };
    }),
});
