// The project record's rules as the dialogs apply them, and the figures the
// workspace shows.

export const NAME_MAX = 120;
export const DESCRIPTION_MAX = 500;
export const TARGET_MIN = 1;
export const TARGET_MAX = 500;

/** A typed target: rounded and clamped, or none for an empty (or unreadable) field. */
export function normaliseTarget(typed: string): number | undefined {
  const t = typed.trim();
  if (t === '') return undefined;
  const n = Number(t);
  if (!Number.isFinite(n)) return undefined;
  return Math.min(TARGET_MAX, Math.max(TARGET_MIN, Math.round(n)));
}

export interface Progress {
  ratio: number;
  complete: boolean;
}

export function progress(count: number, target: number | null | undefined): Progress | null {
  if (target === null || target === undefined || target <= 0) return null;
  return { ratio: Math.min(1, Math.max(0, count / target)), complete: count >= target };
}

/** m:ss below an hour, h:mm:ss from one hour. */
export function formatRuntime(totalSeconds: number): string {
  const s = Math.max(0, Math.round(totalSeconds));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = String(s % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${seconds}` : `${minutes}:${seconds}`;
}

export interface SongFigures {
  words: number;
  lines: number;
  readingTimeSeconds: number;
}

export interface ProjectTotals {
  songCount: number;
  words: number;
  lines: number;
  runtimeSeconds: number;
}

/**
 * Totals over the members, each counted by its pinned take when one is pinned:
 * the pin is the project's canonical version, whatever the song says today.
 */
export function projectTotals(
  members: readonly { lyrics: string; pinnedLyrics?: string | null }[],
  figures: (lyrics: string) => SongFigures,
): ProjectTotals {
  const totals: ProjectTotals = { songCount: members.length, words: 0, lines: 0, runtimeSeconds: 0 };
  for (const m of members) {
    const f = figures(m.pinnedLyrics ?? m.lyrics);
    totals.words += f.words;
    totals.lines += f.lines;
    totals.runtimeSeconds += f.readingTimeSeconds;
  }
  return totals;
}
