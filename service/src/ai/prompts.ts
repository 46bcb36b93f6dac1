import type { ChatMessage } from "./client.js";

export interface SongContext {
  title?: string;
  genre?: string;
  key?: string;
  bpm?: number;
  tone?: string;
  preferredLanguage?: string;
}

/** How much of the lyrics the model reads: the end is where the writer is working. */
export const LYRICS_WINDOW = 6000;

const SYSTEM =
  "You are a songwriting collaborator inside a lyric-writing app. You write singable lines with a natural rhythm, " +
  "concrete images and honest feeling, and you avoid clichés unless asked. You match the writer's voice, rhyme habits, " +
  "point of view and line lengths. Answer with only what is asked for: no introductions, explanations or closing remarks.";

function tail(text: string, max: number): string {
  if (text.length <= max) return text;
  const cut = text.slice(text.length - max);
  // Start on a whole line so the model does not read half a line as the writer's.
  const nl = cut.indexOf("\n");
  return nl >= 0 && nl < 200 ? cut.slice(nl + 1) : cut;
}

function describe(ctx: SongContext): string[] {
  const out: string[] = [];
  if (ctx.title) out.push(`Title: ${ctx.title}`);
  if (ctx.genre) out.push(`Genre: ${ctx.genre}`);
  if (ctx.key) out.push(`Key: ${ctx.key}`);
  if (ctx.bpm !== undefined) out.push(`Tempo: ${ctx.bpm} BPM${ctx.bpm < 80 ? " (slow: room for longer, held syllables)" : ctx.bpm > 130 ? " (fast: short, punchy phrases)" : ""}`);
  if (ctx.tone) out.push(`Tone: ${ctx.tone}`);
  return out;
}

function language(ctx: SongContext): string {
  return ctx.preferredLanguage ? `Write in ${ctx.preferredLanguage}.` : "Write in the language of the lyrics (English if there are none).";
}

function songBlock(ctx: SongContext, lyrics: string, label = "Lyrics so far"): string {
  const about = describe(ctx);
  const body = lyrics.trim() ? `${label}:\n"""\n${tail(lyrics, LYRICS_WINDOW)}\n"""` : `${label}: (none yet)`;
  return [...(about.length ? ["Song details:", ...about, ""] : []), body].join("\n");
}

const system = (extra = ""): ChatMessage => ({ role: "system", content: extra ? `${SYSTEM}\n${extra}` : SYSTEM });

export interface CursorContext {
  before: string[];
  after: string[];
  section: string | null;
}

export function suggestLinePrompt(
  ctx: SongContext,
  lyrics: string,
  count: number,
  inline?: { mode: "next-line" | "complete-line"; partialLine?: string; cursorContext?: CursorContext },
): ChatMessage[] {
  const parts = [songBlock(ctx, lyrics)];
  if (inline) {
    const cc = inline.cursorContext;
    if (cc) {
      if (cc.section) parts.push(`The writer is in the ${cc.section}.`);
      if (cc.before.length) parts.push(`Lines just above the cursor:\n${cc.before.join("\n")}`);
      if (cc.after.length) parts.push(`Lines just below the cursor:\n${cc.after.join("\n")}`);
    }
    if (inline.mode === "complete-line") {
      parts.push(
        `The writer has started this line: "${inline.partialLine ?? ""}"\n` +
          `Give ${count} different endings for it. Each answer is only the words that come after what is already written ` +
          `(start with a space when a new word begins), so that the line reads complete, fits the meter of the lines above and, where the pattern asks for it, rhymes.`,
      );
    } else {
      parts.push(
        (inline.partialLine?.trim() ? `The line just written is: "${inline.partialLine.trim()}"\n` : "") +
          `Give ${count} different options for the next line after the cursor, each continuing the thought and fitting the meter and rhyme pattern around it.`,
      );
    }
  } else {
    parts.push(`Suggest ${count} different next lines for this song, each one that could follow the last line, fitting its meter and rhyme pattern.`);
  }
  parts.push(language(ctx), `Answer as a numbered list, one line per item, ${count} items, nothing else.`);
  return [system(), { role: "user", content: parts.join("\n\n") }];
}

export function sectionPrompt(ctx: SongContext, sectionType: string, existing: string): ChatMessage[] {
  const hints: Record<string, string> = {
    verse: "A verse tells the story forward with specific detail; 4 to 8 lines.",
    chorus: "A chorus states the song's central idea in memorable, repeatable words; 4 to 6 lines, with a hook.",
    bridge: "A bridge brings a new angle or turn the song has not shown yet; 2 to 6 lines.",
    "pre-chorus": "A pre-chorus builds tension towards the chorus; 2 to 4 lines.",
    outro: "An outro closes the song, echoing the chorus or leaving an image; 2 to 4 lines.",
    intro: "An intro sets the scene before the first verse; 2 to 4 lines.",
  };
  const content = [
    songBlock(ctx, existing, "Existing lyrics"),
    `Write a new ${sectionType} for this song. ${hints[sectionType] ?? ""} Keep it consistent with the existing lyrics' story, rhyme habits and line lengths, without repeating their lines.`,
    language(ctx),
    "Answer with only the lines of the section, without a label, title or comments.",
  ].join("\n\n");
  return [system(), { role: "user", content }];
}

export function songPrompt(input: { title?: string; genre: string; mood: string; theme: string; key?: string; bpm?: number; structure: string[]; style?: string; preferredLanguage?: string }): ChatMessage[] {
  const about = describe({ title: input.title, genre: input.genre, key: input.key, bpm: input.bpm });
  const content = [
    ["Write a complete song.", ...about, `Mood: ${input.mood}`, `Theme: ${input.theme}`, ...(input.style ? [`In the style of: ${input.style} (the feel, never their lyrics)`] : [])].join("\n"),
    `Structure, in this order: ${input.structure.join(", ")}. Put each section's label on its own line in square brackets, like [Verse 1], [Chorus], [Bridge], with a blank line between sections. Repeat the chorus's words where it returns.`,
    language(input),
    "Answer with only the labelled lyrics: no title line, no chords, no comments.",
  ].join("\n\n");
  return [system(), { role: "user", content }];
}

export function feedbackPrompt(ctx: SongContext, lyrics: string): ChatMessage[] {
  const content = [
    songBlock(ctx, lyrics, "Lyrics"),
    "Give honest, specific feedback on these lyrics as a co-writer would: what works (quote the lines), what is weaker (imagery, clichés, rhyme, meter and singability, structure, the hook) and 2 to 4 concrete suggestions with rewritten example lines.",
    "Use short markdown: ## headings, - bullets, **bold** for quoted lines. Keep it under 350 words.",
    language(ctx),
  ].join("\n\n");
  return [system("Here you are asked for feedback: explanations are welcome."), { role: "user", content }];
}

export function chatPrompt(ctx: SongContext, currentLyrics: string, messages: { role: "user" | "assistant"; content: string }[]): ChatMessage[] {
  const about = describe(ctx);
  const context = [
    "You are chatting with the writer about their song. Be concise and concrete; when you offer lines, offer only a few.",
    "Short markdown is fine: headings, - bullets, **bold**, *italic*, `code`.",
    ...(about.length ? ["Song details:", ...about] : []),
    currentLyrics.trim() ? `The end of the song's current lyrics:\n"""\n${currentLyrics}\n"""` : "The song has no lyrics yet.",
    language(ctx),
  ].join("\n");
  return [system(context), ...messages.map((m) => ({ role: m.role, content: m.content }))];
}

export function transcribePrompt(imageBase64: string, mimeType: string): ChatMessage[] {
  return [
    {
      role: "system",
      content: "You transcribe photographed or scanned lyric sheets, printed or handwritten, exactly as written.",
    },
    {
      role: "user",
      content: [
        {
          type: "text",
          text: "Transcribe the lyrics in this image. Keep the line breaks, blank lines between sections and section labels as written. Do not correct, complete or comment; write [?] for a word you cannot read. Answer with only the text.",
        },
        { type: "image_url", image_url: { url: `data:${mimeType};base64,${imageBase64}` } },
      ],
    },
  ];
}

export function metaphorPrompt(concept: string, count: number, style: string): ChatMessage[] {
  const content = [
    `Give ${count} fresh metaphors and ${count} fresh similes about "${concept}" for song lyrics, in a ${style} style.`,
    "Each is a short phrase a writer could sing (under 12 words); avoid clichés.",
    'Answer with JSON only: {"metaphors": ["..."], "similes": ["..."]}',
  ].join("\n");
  return [system(), { role: "user", content }];
}

export function rhymePrompt(word: string, count: number, preferredLanguage?: string): ChatMessage[] {
  const content = [
    `List ${count} words or short phrases that rhyme with "${word}" and work in song lyrics: perfect rhymes first, then strong near rhymes and multi-word rhymes.`,
    preferredLanguage ? `Use ${preferredLanguage} words.` : "",
    "Answer as a comma-separated list of the words only.",
  ].filter(Boolean).join("\n");
  return [system(), { role: "user", content }];
}
