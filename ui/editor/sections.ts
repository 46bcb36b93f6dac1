// Song structure read from bracketed header lines. Labels are plain text in
// the lyrics, so everything here is recomputed from the text; the labels a
// writer configured are tried before the built-in English words.

export type SectionType = 'verse' | 'chorus' | 'bridge' | 'pre-chorus' | 'outro' | 'unknown';

export interface SectionLabels {
  verse: string;
  chorus: string;
  bridge: string;
  preChorus: string;
  outro: string;
}

export interface Section {
  type: SectionType;
  label: string;
  startLine: number;
  endLine: number;
}

export const DEFAULT_LABELS: SectionLabels = { verse: 'Verse', chorus: 'Chorus', bridge: 'Bridge', preChorus: 'Pre-Chorus', outro: 'Outro' };

interface EditorLabelSettings {
  defaultVerseLabel: string;
  defaultChorusLabel: string;
  defaultBridgeLabel: string;
  defaultPreChorusLabel: string;
  defaultOutroLabel: string;
}

export function labelsFrom(editor: EditorLabelSettings): SectionLabels {
  return {
    verse: editor.defaultVerseLabel,
    chorus: editor.defaultChorusLabel,
    bridge: editor.defaultBridgeLabel,
    preChorus: editor.defaultPreChorusLabel,
    outro: editor.defaultOutroLabel,
  };
}

const HEADER = /^\s*\[([^\]]+)\]\s*$/;

/** The text inside the brackets when the line is a header, else null. */
export function headerInner(line: string): string | null {
  const m = HEADER.exec(line);
  return m ? m[1]! : null;
}

export function sectionType(inner: string, labels: SectionLabels): SectionType {
  const t = inner.trim().toLowerCase();
  const configured: [string, SectionType][] = [
    [labels.preChorus, 'pre-chorus'],
    [labels.verse, 'verse'],
    [labels.chorus, 'chorus'],
    [labels.bridge, 'bridge'],
    [labels.outro, 'outro'],
  ];
  for (const [label, type] of configured) {
    const l = label.trim().toLowerCase();
    if (l !== '' && t.startsWith(l)) return type;
  }
  if (/^pre[- ]?chorus/.test(t)) return 'pre-chorus';
  if (t.startsWith('verse')) return 'verse';
  if (t.startsWith('chorus')) return 'chorus';
  if (t.startsWith('bridge')) return 'bridge';
  if (t.startsWith('outro')) return 'outro';
  if (t.startsWith('intro')) return 'verse';
  return 'unknown';
}

/** Sections from already split lines; the line analysis shares the split. */
export function sectionsOfLines(lines: readonly string[], labels: SectionLabels): Section[] {
  const out: Section[] = [];
  let open: Section | null = null;
  for (let i = 0; i < lines.length; i++) {
    const inner = headerInner(lines[i]!);
    if (inner === null) continue;
    if (open) open.endLine = i - 1;
    open = { type: sectionType(inner, labels), label: lines[i]!.trim(), startLine: i, endLine: i };
    out.push(open);
  }
  if (open) open.endLine = lines.length - 1;
  return out;
}

export function findSections(text: string, labels: SectionLabels): Section[] {
  return sectionsOfLines(text.split('\n'), labels);
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** "[Chorus]" when the text has no such header yet, else the next number after the highest one. */
export function nextNumberedHeader(text: string, label: string): string {
  const re = new RegExp(`^${escapeRegExp(label)}(?:\\s+(\\d+))?$`, 'i');
  let highest = 0;
  for (const line of text.split('\n')) {
    const inner = headerInner(line);
    if (inner === null) continue;
    const m = re.exec(inner.trim());
    if (m) highest = Math.max(highest, m[1] === undefined ? 1 : Number(m[1]));
  }
  return highest === 0 ? `[${label}]` : `[${label} ${highest + 1}]`;
}

const SUGGESTION_ORDER: (keyof SectionLabels)[] = ['verse', 'chorus', 'preChorus', 'bridge', 'outro'];

export interface SectionSuggestions {
  /** Offset of the opening bracket: the start of what accepting replaces. */
  start: number;
  headers: string[];
}

/**
 * Headers to offer while the caret sits on a header being typed ("[ch|"), or
 * null when the line up to the caret is not one.
 */
export function sectionSuggestions(text: string, caret: number, labels: SectionLabels): SectionSuggestions | null {
  const lineStart = text.lastIndexOf('\n', caret - 1) + 1;
  const m = /^([ \t]*)\[([^\]]*)$/.exec(text.slice(lineStart, caret));
  if (!m) return null;
  const filter = m[2]!.toLowerCase();
  const headers = SUGGESTION_ORDER.map((k) => labels[k])
    .filter((l) => l.toLowerCase().startsWith(filter))
    .map((l) => nextNumberedHeader(text, l));
  return { start: lineStart + m[1]!.length, headers };
}

/** Numbers a generated song's headers on from the ones the lyric already has. */
export function relabelHeaders(generated: string, labels: SectionLabels, existing: string): string {
  let counted = existing;
  return generated
    .split('\n')
    .map((line) => {
      const inner = headerInner(line);
      if (inner === null) return line;
      const t = inner.trim().toLowerCase();
      const key = SUGGESTION_ORDER.find((k) => t.startsWith(labels[k].toLowerCase()));
      if (!key) return line;
      const header = nextNumberedHeader(counted, labels[key]);
      counted += `\n${header}`;
      return header;
    })
    .join('\n');
}

const TAGS: Record<SectionType, string> = { verse: 'V', chorus: 'C', bridge: 'B', 'pre-chorus': 'PC', outro: 'O', unknown: '?' };

/** The gutter's short tag for a header: "V2" for "[Verse 2]", "B" for "[Bridge]". */
export function sectionTag(section: Section): string {
  return TAGS[section.type] + (/\d+/.exec(section.label)?.[0] ?? '');
}
