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

/**
 * The decorations of the text, or (with `window`, a first and last line) of
 * those lines only: the editor draws what is in view, and everything here is
 * local to a line except section spans, which are clipped to the window.
 */
export function overlayDecorations(
  text: string,
  lines: readonly LineRecord[],
  sections: readonly Section[],
  settings: DecorationSettings,
  state: DecorationState,
  window?: [number, number],
): DecorationSpan[] {
  const spans: DecorationSpan[] = [];
  const lineEnd = (i: number) => lines[i]!.charOffset + lines[i]!.text.length;
  const first = window ? Math.max(0, window[0]) : 0;
  const last = window ? Math.min(lines.length - 1, window[1]) : lines.length - 1;
  if (last < first) return [];
  const from = lines[first]!.charOffset;
  // The last line's feed belongs to it (its end marker).
  const to = last + 1 < lines.length ? lineEnd(last) + 1 : text.length;
  const part = window ? text.slice(from, to) : text;
  const inWindow = lines.slice(first, last + 1);

  if (settings.sectionColorCoding) {
    for (const s of sections) {
      const cls = SECTION_CLASS[s.type];
      if (!cls || s.endLine < first || s.startLine > last) continue;
      spans.push({ start: Math.max(from, lines[s.startLine]!.charOffset), end: Math.min(lineEnd(s.endLine), lineEnd(last)), classes: [cls] });
    }
  }

  if (settings.focusMode && state.caretLine !== null && state.caretLine < lines.length) {
    const c = state.caretLine;
    let top = c;
    let bottom = c;
    if (!isBlank(lines[c]!.text)) {
      while (top > 0 && !isBlank(lines[top - 1]!.text)) top--;
      while (bottom + 1 < lines.length && !isBlank(lines[bottom + 1]!.text)) bottom++;
    }
    for (const l of inWindow) {
      if ((l.lineIndex < top || l.lineIndex > bottom) && !isBlank(l.text)) {
        spans.push({ start: l.charOffset, end: l.charOffset + l.text.length, classes: ['focus-dim'] });
      }
    }
  }

  if (settings.rhymeHighlighting) {
    for (const l of inWindow) {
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
    for (const m of part.matchAll(/[A-Za-z']+/g)) {
      const key = m[0].replace(/'/g, '').toLowerCase();
      if (key !== '' && state.stressPatterns[key]?.includes('1')) {
        spans.push({ start: from + m.index, end: from + m.index + m[0].length, classes: ['stress-primary'] });
      }
    }
  }

  if (settings.matchingWordHighlight && state.selectedWord && /^\w{2,}$/.test(state.selectedWord)) {
    const re = new RegExp(`(?<!\\w)${state.selectedWord}(?!\\w)`, 'gi');
    for (const m of part.matchAll(re)) spans.push({ start: from + m.index, end: from + m.index + m[0].length, classes: ['match-hl'] });
  }

  if (settings.showWhitespace) {
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c === 32) spans.push({ start: i, end: i + 1, classes: ['ws-dot'], replacement: '·' });
      else if (c === 9) spans.push({ start: i, end: i + 1, classes: ['ws-tab'], replacement: '→' });
    }
  }

  if (settings.showLineEndings) {
    for (let i = text.indexOf('\n', from); i !== -1 && i < to; i = text.indexOf('\n', i + 1)) {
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

export interface LineParts {
  spans: DecorationSpan[];
  eol: DecorationSpan | null;
  /** Equal for equal parts, so an unchanged line need not be drawn again. */
  key: string;
}

/** Spans clipped to each line (offsets relative to the line), with the line feed's marker apart. */
export function spansByLine(lines: readonly { charOffset: number; text: string }[], spans: readonly DecorationSpan[]): LineParts[] {
  const out: LineParts[] = [];
  let p = 0;
  for (const line of lines) {
    const a = line.charOffset;
    const b = a + line.text.length;
    while (p < spans.length && spans[p]!.end <= a) p++;
    const parts: DecorationSpan[] = [];
    let eol: DecorationSpan | null = null;
    for (let j = p; j < spans.length && spans[j]!.start <= b; j++) {
      const s = spans[j]!;
      if (s.start === b) {
        if (s.replacement !== undefined && s.classes.includes('ws-eol')) eol = s;
        continue;
      }
      const start = Math.max(s.start, a);
      const end = Math.min(s.end, b);
      if (end > start) parts.push({ ...s, start: start - a, end: end - a });
    }
    let key = '';
    for (const s of parts) key += `${s.start},${s.end},${s.classes.join(' ')},${s.style ? JSON.stringify(s.style) : ''};`;
    if (eol) key += 'eol';
    out.push({ spans: parts, eol, key });
  }
  return out;
}
