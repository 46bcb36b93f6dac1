// Everything the editor reads from the text on each change, in one pass over
// its lines: the statistics, the line records with their sections, and the
// syllables of each lyric line for the gutter.
import { analyzeLines, type LineRecord } from './lines';
import type { Section, SectionLabels } from './sections';
import { statistics, textSyllables, type LyricStatistics } from './statistics';

export interface LyricAnalysis {
  text: string;
  stats: LyricStatistics;
  lines: LineRecord[];
  sections: Section[];
  /** Per line: its syllables, or null for a header or a line without words. */
  lineSyllables: (number | null)[];
  endWords: string[];
}

export function analyzeLyric(text: string, labels: SectionLabels): LyricAnalysis {
  const { lines, sections } = analyzeLines(text, labels);
  // Counted first: the per-line syllables below then come from its table of lines.
  const stats = statistics(text);
  const lineSyllables = lines.map((l) => {
    if (l.isSectionHeader) return null;
    const n = textSyllables(l.text);
    return n === 0 ? null : n;
  });
  const endWords: string[] = [];
  for (const l of lines) if (l.endWord) endWords.push(l.endWord);
  return { text, stats, lines, sections, lineSyllables, endWords };
}
