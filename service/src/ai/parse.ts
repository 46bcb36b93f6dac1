// Models wrap what was asked for in all sorts of packaging: code fences, "Sure! Here are…",
// numbering, bullets, quotes, bold, a closing "Hope this helps". These turn an answer into the
// members the app uses, keeping the writer's words and dropping the packaging.

const FENCE = /```[^\n`]*\n([\s\S]*?)(?:```|$)/g;

/** The fenced part of an answer when there is one (the longest, if several); else the answer. */
export function unfence(text: string): string {
  const blocks = [...text.replace(/\r\n?/g, "\n").matchAll(FENCE)].map((m) => m[1]!.replace(/\n+$/, ""));
  if (blocks.length === 0) return text.replace(/\r\n?/g, "\n");
  return blocks.reduce((a, b) => (b.trim().length > a.trim().length ? b : a));
}

const LIST_MARK = /^\s*(?:\d{1,2}\s*[.):]|[-*•+–]|\(\d{1,2}\))\s+/;
const LEAD_IN = /^(?:sure|certainly|of course|okay|ok|absolutely|great|here(?:'s| is| are)|below (?:is|are)|i(?:'ve| have) (?:written|created))\b/i;
const SIGN_OFF = /^(?:i hope|hope (?:this|these|you)|let me know|feel free|enjoy|would you like|want me to|these (?:lines|suggestions)|this (?:song|verse|section|chorus|version)|note:)/i;
const HEADING = /^#{1,6}\s+|^\*\*[^*]+\*\*:?$/;

/** Surrounding quotes, bold or italics that models put around a line they offer. */
export function unwrapLine(line: string): string {
  let s = line.trim();
  for (let i = 0; i < 3; i++) {
    const before = s;
    s = s.replace(/^\*\*(.+)\*\*$/, "$1").replace(/^\*(.+)\*$/, "$1").replace(/^_(.+)_$/, "$1").trim();
    s = s.replace(/^["“”](.+)["“”]$/, "$1").replace(/^'(.+)'$/, "$1").trim();
    if (s === before) break;
  }
  return s;
}

/**
 * Separate candidate lines (suggestions, rhymes, metaphors). When the answer is a list, only its
 * items count, so a lead-in or a closing remark never becomes a candidate; an item left empty
 * after its number is dropped.
 */
export function parseList(text: string, max: number): string[] {
  const lines = unfence(text).split("\n");
  const listed = lines.filter((l) => LIST_MARK.test(l));
  const picked = listed.length > 0 ? listed.map((l) => l.replace(LIST_MARK, "")) : lines.filter((l) => !isPackaging(l));
  const seen = new Set<string>();
  const out: string[] = [];
  for (const l of picked) {
    const s = unwrapLine(l);
    const key = s.toLowerCase();
    if (!s || seen.has(key)) continue;
    seen.add(key);
    out.push(s);
    if (out.length >= max) break;
  }
  return out;
}

function isPackaging(line: string): boolean {
  const s = line.trim();
  if (!s) return true;
  return LEAD_IN.test(s) || SIGN_OFF.test(s) || (s.endsWith(":") && !/^[[(]/.test(s)) || HEADING.test(s);
}

/**
 * A block of lyrics or prose (a section, a song, a transcription): the fenced part if any, then
 * without a lead-in before it or a sign-off after it, with runs of blank lines reduced to one.
 */
export function parseBlock(text: string): string {
  const lines = unfence(text).split("\n").map((l) => l.replace(/\s+$/, ""));
  let start = 0;
  let end = lines.length;
  const isLead = (l: string) => { const s = l.trim(); return !s || LEAD_IN.test(s) || (s.endsWith(":") && !/^[[(]/.test(s) && s.length > 30); };
  while (start < end && isLead(lines[start]!)) start++;
  while (end > start && (!lines[end - 1]!.trim() || SIGN_OFF.test(lines[end - 1]!.trim()))) end--;
  const out: string[] = [];
  for (const l of lines.slice(start, end)) {
    if (!l.trim() && out.length > 0 && !out[out.length - 1]!.trim()) continue;
    out.push(l);
  }
  return out.join("\n");
}

/** Section labels as the app writes them: "**Verse 1:**" or "Chorus:" on its own line become "[Verse 1]" / "[Chorus]". */
export function normalizeLabels(text: string): string {
  return text
    .split("\n")
    .map((l) => {
      const m = /^\s*(?:#{1,6}\s*)?\**\s*[[(]?\s*((?:pre-?chorus|verse|chorus|bridge|outro|intro|hook)(?:\s*\d+)?)\s*[\])]?\s*:?\s*\**\s*:?\s*$/i.exec(l);
      if (!m) return l;
      const name = m[1]!.replace(/\s+/g, " ").trim();
      const pretty = name.replace(/^pre-?chorus/i, "Pre-Chorus").replace(/^[a-z]/, (c) => c.toUpperCase());
      return `[${pretty}]`;
    })
    .join("\n");
}

/**
 * Metaphors and similes. We ask for JSON; models often wrap it in prose or a fence, or ignore the
 * request and answer in two headed lists, or one mixed list, so each of those is read too.
 */
export function parseMetaphors(text: string, count: number): { metaphors: string[]; similes: string[] } {
  const body = unfence(text);
  const json = /\{[\s\S]*\}/.exec(body);
  if (json) {
    try {
      const v = JSON.parse(json[0]) as { metaphors?: unknown; similes?: unknown };
      const strings = (x: unknown) => (Array.isArray(x) ? x.filter((s): s is string => typeof s === "string").map(unwrapLine).filter(Boolean) : []);
      if (Array.isArray(v.metaphors) || Array.isArray(v.similes)) {
        return { metaphors: strings(v.metaphors).slice(0, count), similes: strings(v.similes).slice(0, count) };
      }
    } catch {
      /* read as lists below */
    }
  }
  const lines = body.split("\n");
  const headingAt = (re: RegExp) => lines.findIndex((l) => re.test(l.replace(/[#*_:]/g, "").trim()));
  const mi = headingAt(/^metaphors?$/i);
  const si = headingAt(/^similes?$/i);
  if (mi >= 0 || si >= 0) {
    const part = (from: number, other: number) => {
      if (from < 0) return [];
      const to = other > from ? other : lines.length;
      return parseList(lines.slice(from + 1, to).join("\n"), count);
    };
    return { metaphors: part(mi, si), similes: part(si, mi) };
  }
  const all = parseList(body, count * 2);
  const isSimile = (s: string) => /\b(like|as)\b/i.test(s);
  return { metaphors: all.filter((s) => !isSimile(s)).slice(0, count), similes: all.filter(isSimile).slice(0, count) };
}

/** Rhyming words or short phrases, from a list or a comma-separated line; never the word itself. */
export function parseWords(text: string, word: string, count: number): string[] {
  const body = unfence(text);
  const items = body.split("\n").some((l) => LIST_MARK.test(l)) ? parseList(body, count * 3) : body.split(/[,\n;]/).filter((l) => !isPackaging(l));
  const seen = new Set<string>([word.trim().toLowerCase()]);
  const out: string[] = [];
  for (const item of items) {
    const s = unwrapLine(item.replace(LIST_MARK, "")).replace(/\s+[-–—(].*$/, "").replace(/[.!?;:,]+$/, "").trim();
    if (!s || s.split(/\s+/).length > 3 || /[{}<>]/.test(s)) continue;
    const key = s.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(s);
    if (out.length >= count) break;
  }
  return out;
}
