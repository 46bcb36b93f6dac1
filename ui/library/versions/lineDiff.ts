// Compares a saved version with the current lyrics line by line. A bounded
// look-ahead keeps it linear and predictable on long lyrics: a line moved
// further than the window reads as removed in one place and added in another,
// which is honest enough for lyrics and never stalls the panel.

export type DiffLineType = 'unchanged' | 'added' | 'removed';

export interface DiffLine {
  type: DiffLineType;
  text: string;
  previousLineNumber?: number;
  nextLineNumber?: number;
}

export interface DiffSummary {
  addedLines: number;
  removedLines: number;
  unchangedLines: number;
}

export interface LineDiff {
  summary: DiffSummary;
  lines: DiffLine[];
}

const LOOK_AHEAD = 8;

const splitLines = (text: string): string[] => (text === '' ? [] : text.split('\n'));

/** Distance (1..LOOK_AHEAD) at which `line` appears after index `from` of `list`, or -1. */
function findAhead(list: string[], from: number, line: string): number {
  for (let d = 1; d <= LOOK_AHEAD && from + d < list.length; d++) if (list[from + d] === line) return d;
  return -1;
}

export function compareLines(previous: string, next: string): LineDiff {
  const a = splitLines(previous);
  const b = splitLines(next);
  const lines: DiffLine[] = [];
  const summary: DiffSummary = { addedLines: 0, removedLines: 0, unchangedLines: 0 };
  let i = 0;
  let j = 0;
  const added = () => {
    lines.push({ type: 'added', text: b[j]!, nextLineNumber: j + 1 });
    summary.addedLines++;
    j++;
  };
  const removed = () => {
    lines.push({ type: 'removed', text: a[i]!, previousLineNumber: i + 1 });
    summary.removedLines++;
    i++;
  };
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      lines.push({ type: 'unchanged', text: a[i]!, previousLineNumber: i + 1, nextLineNumber: j + 1 });
      summary.unchangedLines++;
      i++;
      j++;
    } else if (i >= a.length) {
      added();
    } else if (j >= b.length) {
      removed();
    } else {
      const dp = findAhead(a, i, b[j]!);
      const dn = findAhead(b, j, a[i]!);
      if (dn !== -1 && (dp === -1 || dn <= dp)) {
        for (let k = 0; k < dn; k++) added();
      } else if (dp !== -1) {
        for (let k = 0; k < dp; k++) removed();
      } else {
        removed();
        added();
      }
    }
  }
  return { summary, lines };
}
