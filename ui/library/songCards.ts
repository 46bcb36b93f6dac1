// What a song card shows besides the title: a preview of the words (section
// headers say nothing about a song) and how long ago it was last edited.

const SECTION_HEADER = /^\[[^\]]*\]$/;

/** The first `count` lines that hold lyrics: blank lines and section headers are skipped. */
export function previewLines(lyrics: string, count = 2): string[] {
  const out: string[] = [];
  for (const raw of lyrics.split('\n')) {
    const line = raw.trim();
    if (line === '' || SECTION_HEADER.test(line)) continue;
    out.push(line);
    if (out.length === count) break;
  }
  return out;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const dateFormat = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' });

/** "just now", "2 min ago", "3 h ago", "yesterday", "4 days ago", then the date; a time in the future (another device's clock) reads "just now". */
export function relativeTime(iso: string, now = Date.now()): string {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return '';
  const ago = now - then;
  if (ago < MINUTE) return 'just now';
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)} min ago`;
  if (ago < DAY) return `${Math.floor(ago / HOUR)} h ago`;
  const startOfToday = new Date(now).setHours(0, 0, 0, 0);
  const days = Math.ceil((startOfToday - then) / DAY);
  if (days <= 1) return 'yesterday';
  if (days < 7) return `${days} days ago`;
  return dateFormat.format(new Date(then));
}

/** The full date and time, for the card's tooltip. */
export function exactTime(iso: string): string {
  const then = Date.parse(iso);
  return Number.isNaN(then) ? '' : new Date(then).toLocaleString();
}
