// One record per line: where it starts, which section holds it and the word it
// ends on, which is what rhyme highlighting asks the service about.
import { headerInner, sectionsOfLines, type Section, type SectionLabels } from './sections';

export interface LineRecord {
  lineIndex: number;
  text: string;
  charOffset: number;
  section: Section | null;
  isSectionHeader: boolean;
  endWord: string | null;
  endWordRange: [number, number] | null;
}

// The last run of ASCII letters and apostrophes; whatever follows it (commas,
// dots, or a letter outside ASCII as in "café") is not part of the word.
const isRunChar = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 39;

/** The end word of a non-header line and its range within the line, or null. */
export function endWordOf(line: string): { word: string; start: number; end: number } | null {
  // Scanning back from the line's end finds the last run without walking the whole line.
  let end = line.length;
  while (end > 0 && !isRunChar(line.charCodeAt(end - 1))) end--;
  if (end === 0) return null;
  let start = end - 1;
  while (start > 0 && isRunChar(line.charCodeAt(start - 1))) start--;
  const word = line.slice(start, end).replace(/'/g, '');
  if (word === '') return null;
  return { word, start, end };
}

export function analyzeLines(text: string, labels: SectionLabels): { lines: LineRecord[]; sections: Section[] } {
  const texts = text.split('\n');
  const sections = sectionsOfLines(texts, labels);
  const lines: LineRecord[] = new Array(texts.length);
  let offset = 0;
  let s = -1;
  for (let i = 0; i < texts.length; i++) {
    const t = texts[i]!;
    while (s + 1 < sections.length && sections[s + 1]!.startLine <= i) s++;
    const isHeader = headerInner(t) !== null;
    const end = isHeader ? null : endWordOf(t);
    lines[i] = {
      lineIndex: i,
      text: t,
      charOffset: offset,
      section: s >= 0 ? sections[s]! : null,
      isSectionHeader: isHeader,
      endWord: end ? end.word : null,
      endWordRange: end ? [offset + end.start, offset + end.end] : null,
    };
    offset += t.length + 1;
  }
  return { lines, sections };
}
