// What the overlay draws over the lyric text: ordered, non-overlapping spans
// built from the analysis, the settings and the service's two answers. Spans
// may overlap while they are produced (a rhyme inside a coloured section);
// merging cuts them into segments that carry every class that covers them.
import type { LineRecord } from './lines';
import type { Section, SectionType } from './sections';

export interface DecorationSpan {
  start: number;
  end: number;
  classes: string[];
  style?: Record<string, string>;
  replacement?: string;
}

export interface RhymeGroup {
  suffixKey: string;
  color: string;
  words: readonly string[] | ReadonlySet<string>;
}

export type RhymeGroups = Readonly<Record<string, RhymeGroup>>;
export type StressPatterns = Readonly<Record<string, string>>;

export interface DecorationSettings {
  sectionColorCoding: boolean;
  focusMode: boolean;
  rhymeHighlighting: boolean;
  rhymeHighlightColor: string;
  syllableStressHighlighting: boolean;
  matchingWordHighlight: boolean;
  showWhitespace: boolean;
  showLineEndings: boolean;
}

export interface DecorationState {
  selectedWord: string | null;
  caretLine: number | null;
  rhymeGroups: RhymeGroups;
  stressPatterns: StressPatterns;
}

/** Whether the overlay draws the text (the field's own text then turns transparent). */
export function decorationsOn(s: DecorationSettings): boolean {
  return (
    s.sectionColorCoding ||
    s.focusMode ||
    s.rhymeHighlighting ||
    s.syllableStressHighlighting ||
    s.matchingWordHighlight ||
    s.showWhitespace ||
    s.showLineEndings
  );
}

const SECTION_CLASS: Partial<Record<SectionType, string>> = {
  verse: 'section-verse',
  chorus: 'section-chorus',
  bridge: 'section-bridge',
  'pre-chorus': 'section-prechorus',
  outro: 'section-outro',
};

const isBlank = (s: string) => s.trim() === '';

export function rhymeColor(group: RhymeGroup, settingColor: string): string {
  return settingColor ? `${settingColor}40` : group.color;
}

export function overlayDecorations(
  text: string,
  lines: readonly LineRecord[],
  sections: readonly Section[],
  settings: DecorationSettings,
  state: DecorationState,
): DecorationSpan[] {
  const spans: DecorationSpan[] = [];
  const lineEnd = (i: number) => lines[i]!.charOffset + lines[i]!.text.length;

  if (settings.sectionColorCoding) {
    for (const s of sections) {
      const cls = SECTION_CLASS[s.type];
      if (cls) spans.push({ start: lines[s.startLine]!.charOffset, end: lineEnd(s.endLine), classes: [cls] });
    }
  }

  if (settings.focusMode && state.caretLine !== null && state.caretLine < lines.length) {
    const c = state.caretLine;
    let from = c;
    let to = c;
    if (!isBlank(lines[c]!.text)) {
      while (from > 0 && !isBlank(lines[from - 1]!.text)) from--;
      while (to + 1 < lines.length && !isBlank(lines[to + 1]!.text)) to++;
    }
    for (const l of lines) {
      if ((l.lineIndex < from || l.lineIndex > to) && !isBlank(l.text)) {
        spans.push({ start: l.charOffset, end: l.charOffset + l.text.length, classes: ['focus-dim'] });
      }
    }
  }

  if (settings.rhymeHighlighting) {
    for (const l of lines) {
      if (!l.endWord || !l.endWordRange) continue;
      const g = state.rhymeGroups[l.endWord.toLowerCase()];
      if (!g) continue;
      spans.push({
        start: l.endWordRange[0],
        end: l.endWordRange[1],
        classes: ['rhyme-hl'],
        style: { '--editor-rhyme-highlight-color': rhymeColor(g, settings.rhymeHighlightColor) },
      });
    }
  }

  if (settings.syllableStressHighlighting) {
    for (const m of text.matchAll(/[A-Za-z']+/g)) {
      const key = m[0].replace(/'/g, '').toLowerCase();
      if (key !== '' && state.stressPatterns[key]?.includes('1')) {
        spans.push({ start: m.index, end: m.index + m[0].length, classes: ['stress-primary'] });
      }
    }
  }

  if (settings.matchingWordHighlight && state.selectedWord && /^\w{2,}$/.test(state.selectedWord)) {
    const re = new RegExp(`(?<!\\w)${state.selectedWord}(?!\\w)`, 'gi');
    for (const m of text.matchAll(re)) spans.push({ start: m.index, end: m.index + m[0].length, classes: ['match-hl'] });
  }

  if (settings.showWhitespace) {
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 32) spans.push({ start: i, end: i + 1, classes: ['ws-dot'], replacement: '·' });
      else if (c === 9) spans.push({ start: i, end: i + 1, classes: ['ws-tab'], replacement: '→' });
    }
  }

  if (settings.showLineEndings) {
    for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) {
      spans.push({ start: i, end: i + 1, classes: ['ws-eol'], replacement: '¶\n' });
    }
  }

  return mergeSpans(spans);
}

/**
 * Cuts overlapping spans into consecutive segments (each with the union of the
 * classes and styles over it), then cuts every replacement span out of the
 * segment that holds it.
 */
export function mergeSpans(spans: readonly DecorationSpan[]): DecorationSpan[] {
  const plain: { span: DecorationSpan; order: number }[] = [];
  const replacements: DecorationSpan[] = [];
  spans.forEach((s, order) => {
    if (s.end <= s.start) return;
    if (s.replacement !== undefined) replacements.push(s);
    else plain.push({ span: s, order });
  });

  // Sweep over the boundaries; at one position ends are handled before starts.
  type Event = { pos: number; start: boolean; order: number };
  const events: Event[] = [];
  for (const { span, order } of plain) {
    events.push({ pos: span.start, start: true, order }, { pos: span.end, start: false, order });
  }
  events.sort((a, b) => a.pos - b.pos || Number(a.start) - Number(b.start));
  const active = new Set<number>();
  const segments: DecorationSpan[] = [];
  let prev = 0;
  for (let i = 0; i < events.length; ) {
    const pos = events[i]!.pos;
    if (active.size > 0 && pos > prev) segments.push(segmentOf(prev, pos, active, spans));
    while (i < events.length && events[i]!.pos === pos) {
      const e = events[i++]!;
      if (e.start) active.add(e.order);
      else active.delete(e.order);
    }
    prev = pos;
  }

  if (replacements.length === 0) return segments;
  replacements.sort((a, b) => a.start - b.start || a.end - b.end);
  const out: DecorationSpan[] = [];
  let r = 0;
  for (const seg of segments) {
    // Replacements before this segment lie in no segment: they stand alone.
    while (r < replacements.length && replacements[r]!.start < seg.start) out.push(replacements[r++]!);
    let from = seg.start;
    while (r < replacements.length && replacements[r]!.end <= seg.end) {
      const rep = replacements[r++]!;
      if (rep.start > from) out.push({ ...seg, start: from, end: rep.start });
      out.push(rep);
      from = rep.end;
    }
    if (from < seg.end) out.push(from === seg.start ? seg : { ...seg, start: from, end: seg.end });
  }
  while (r < replacements.length) out.push(replacements[r++]!);
  return out;
}

function segmentOf(start: number, end: number, active: Set<number>, spans: readonly DecorationSpan[]): DecorationSpan {
  const orders = [...active].sort((a, b) => a - b);
  const classes: string[] = [];
  let style: Record<string, string> | undefined;
  for (const o of orders) {
    const s = spans[o]!;
    for (const c of s.classes) if (!classes.includes(c)) classes.push(c);
    if (s.style) style = { ...style, ...s.style };
  }
  const seg: DecorationSpan = { start, end, classes };
  if (style) seg.style = style;
  return seg;
}
