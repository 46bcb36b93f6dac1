// The rules a song obeys before it is stored or written to a file: the title
// rule, export file names, starting templates and the age text of Recently
// Deleted.

export const DEFAULT_TITLE = 'Untitled Song';
export const BLANK_TITLE_ERROR = 'A song needs a title before it can be saved.';
export const DRAFT_ID = '__draft__';
export const SYNC_NOT_READY = 'Song sync is not ready yet';
export const NOT_FOUND_LOCALLY = 'Song not found locally';

export const isBlankTitle = (title: string): boolean => title.trim() === '';

export function newSongId(): string {
  return `song_${crypto.randomUUID()}`;
}

function localDate(now: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

export interface FileNameSong {
  title: string;
  bpm?: number;
  key?: string;
  genre?: string;
}

/** The export file name without its extension. */
export function formatSongFileName(song: FileNameSong, template: string, now = new Date()): string {
  const pattern = template === '' ? '{title}' : template;
  const name = pattern
    .split('{title}').join(song.title === '' ? 'song' : song.title)
    .split('{date}').join(localDate(now))
    .split('{bpm}').join(song.bpm === undefined ? '' : String(song.bpm))
    .split('{key}').join(song.key ?? '')
    .split('{genre}').join(song.genre ?? '')
    .replace(/[<>:"/\\|?*]/g, '')
    .trim()
    .replace(/\s+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^[_.-]+|[_.-]+$/g, '');
  return name === '' ? 'song' : name;
}

export type TemplateId = 'blank' | 'verse-chorus' | 'haiku' | 'sonnet';

export const SONG_TEMPLATES: { id: TemplateId; label: string }[] = [
  { id: 'blank', label: 'Blank' },
  { id: 'verse-chorus', label: 'Verse / Chorus' },
  { id: 'haiku', label: 'Haiku' },
  { id: 'sonnet', label: 'Sonnet' },
];

const blank = (n: number): string[] => Array<string>(n).fill('');

const TEMPLATE_LINES: Record<TemplateId, string[]> = {
  blank: [],
  'verse-chorus': ['[Verse 1]', ...blank(3), '[Chorus]', ...blank(3), '[Verse 2]', ...blank(3), '[Chorus]', ...blank(1)],
  haiku: ['[Haiku]', ...blank(4)],
  sonnet: ['[Quatrain 1]', ...blank(4), '[Quatrain 2]', ...blank(4), '[Quatrain 3]', ...blank(4), '[Couplet]', ...blank(2)],
};

export function templateText(id: string): string {
  const lines = (TEMPLATE_LINES as Record<string, string[] | undefined>)[id];
  return lines ? lines.join('\n') : '';
}

const DAY_MS = 86_400_000;

/** "Deleted 3 days ago · gone in 27 days" and its relatives. */
export function trashAgeText(deletedAt: string, purgesAt: string | null, now = Date.now()): string {
  const deleted = Date.parse(deletedAt);
  const purges = purgesAt === null ? null : Date.parse(purgesAt);
  if (Number.isNaN(deleted) || (purges !== null && Number.isNaN(purges))) return 'In Recently Deleted';
  const ago = Math.floor((now - deleted) / DAY_MS);
  let text = ago <= 0 ? 'Deleted today' : ago === 1 ? 'Deleted yesterday' : `Deleted ${ago} days ago`;
  if (purges !== null) {
    const left = Math.max(0, Math.ceil((purges - now) / DAY_MS));
    text += ' · ' + (left === 0 ? 'gone soon' : left === 1 ? 'gone within a day' : `gone in ${left} days`);
  }
  return text;
}

export function countWords(text: string): number {
  const m = text.trim().match(/\S+/g);
  return m ? m.length : 0;
}
