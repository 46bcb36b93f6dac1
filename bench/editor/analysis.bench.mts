// The editor's analysis per keystroke: statistics, sections, line records and
// every overlay decoration, for a 200-line lyric, as the editor recomputes
// them on each typed character. Prints figures beside the goal.
// Run: service/node_modules/.bin/tsx bench/editor/analysis.bench.mts
import { analyzeLyric } from '../../ui/editor/analysis';
import { overlayDecorations, type RhymeGroups } from '../../ui/editor/decorations';
import { DEFAULT_LABELS } from '../../ui/editor/sections';
import { benchLyric, stats } from './lyric.mjs';

const GOAL_MEDIAN_MS = 8;
const KEYS = 2000;

const everything = {
  sectionColorCoding: true,
  focusMode: true,
  rhymeHighlighting: true,
  rhymeHighlightColor: '#9D4EDD',
  syllableStressHighlighting: true,
  matchingWordHighlight: true,
  showWhitespace: true,
  showLineEndings: true,
};

const base = benchLyric(200);
// Service answers as they would be held: every end word grouped, every word stressed.
const first = analyzeLyric(base, DEFAULT_LABELS);
const rhymeGroups: RhymeGroups = Object.fromEntries(first.endWords.map((w) => [w.toLowerCase(), { suffixKey: 'k', color: '#e6194b', words: [] }]));
const stressPatterns = Object.fromEntries((base.match(/[A-Za-z']+/g) ?? []).map((w) => [w.replace(/'/g, '').toLowerCase(), '1-0']));

function keystroke(text: string, caret: number) {
  const a = analyzeLyric(text, DEFAULT_LABELS);
  const caretLine = text.slice(0, caret).split('\n').length - 1;
  return overlayDecorations(text, a.lines, a.sections, everything, { selectedWord: 'night', caretLine, rhymeGroups, stressPatterns });
}

// Typing into the middle of the lyric, one character at a time.
let text = base;
let caret = Math.floor(base.length / 2);
for (let i = 0; i < 200; i++) keystroke(text, caret); // warm-up
const samples: number[] = [];
let spans = 0;
for (let i = 0; i < KEYS; i++) {
  const ch = 'lyric words '[i % 12]!;
  text = text.slice(0, caret) + ch + text.slice(caret);
  caret++;
  const t0 = performance.now();
  spans = keystroke(text, caret).length;
  samples.push(performance.now() - t0);
}
const s = stats(samples);
console.log(`editor analysis per keystroke, ${base.split('\n').length}-line lyric (${base.length} chars, ${spans} spans, all decorations on), ${KEYS} keys:`);
console.log(`  median ${s.median.toFixed(3)} ms (goal < ${GOAL_MEDIAN_MS} ms)  p95 ${s.p95.toFixed(3)} ms  max ${s.max.toFixed(3)} ms`);
