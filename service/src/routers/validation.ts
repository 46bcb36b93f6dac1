import { z } from "zod";

export const entityId = z.string().regex(/^[A-Za-z0-9_.:-]{1,128}$/, "must be 1 to 128 letters, digits or _ . : -");

/** Times arrive as ISO-8601 text from stored rows, or as dates; both become milliseconds. */
export const timeInput = z.union([z.date(), z.string().max(64)]).transform((v, ctx) => {
  const ms = v instanceof Date ? v.getTime() : Date.parse(v);
  if (!Number.isFinite(ms)) {
    ctx.addIssue({ code: "custom", message: "must be a date or ISO-8601 time" });
    return z.NEVER;
  }
  return ms;
});

export const jsonObject = (maxChars: number) =>
  z.record(z.string(), z.unknown()).refine((v) => JSON.stringify(v).length <= maxChars, {
    message: `must be at most ${maxChars} characters as JSON`,
  });

export const songFields = {
  title: z.string().min(1).max(255).refine((s) => s.trim().length > 0, { message: "must not be blank" }),
  lyrics: z.string().max(1_000_000),
  bpm: z.number().min(40).max(300),
  key: z.string().max(50),
  genre: z.string().max(100),
  description: z.string().max(2000),
  tags: z.array(z.string().trim().min(1).max(50)).max(50),
  metronomeSettings: jsonObject(10_000),
};

export const emailSchema = z
  .string()
  .trim()
  .max(320)
  .refine((s) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(s), { message: "is not an e-mail address" });
