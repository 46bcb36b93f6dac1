// Finding a song among dozens: a search over titles and lyrics, and the
// orders the list can be read in. The list's own order (last edited first)
// stays the default.

export type SongSort = 'updated' | 'title' | 'created';

export const SONG_SORTS: { id: SongSort; label: string }[] = [
  { id: 'updated', label: 'Last edited' },
  { id: 'title', label: 'Title' },
  { id: 'created', label: 'Created' },
];

interface Searchable {
  title: string;
  lyrics: string;
  updatedAt: string;
  createdAt: string;
}

/** Case and accents do not matter: "cafe" finds "Café". */
function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase();
}

/** Every word of the query must appear somewhere in the title or the lyrics; an empty query keeps every song. */
export function searchSongs<T extends Searchable>(songs: T[], query: string): T[] {
  const terms = fold(query).split(/\s+/).filter((t) => t !== '');
  if (terms.length === 0) return songs;
  return songs.filter((s) => {
    const haystack = `${fold(s.title)}\n${fold(s.lyrics)}`;
    return terms.every((t) => haystack.includes(t));
  });
}

const byTitle = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/** A new array; newest first for the two times, A to Z for titles (ties keep the newest edit first). */
export function sortSongs<T extends Searchable>(songs: T[], sort: SongSort): T[] {
  const newestEdit = (a: T, b: T) => b.updatedAt.localeCompare(a.updatedAt);
  const out = [...songs];
  if (sort === 'title') out.sort((a, b) => byTitle.compare(a.title, b.title) || newestEdit(a, b));
  else if (sort === 'created') out.sort((a, b) => b.createdAt.localeCompare(a.createdAt) || newestEdit(a, b));
  else out.sort(newestEdit);
  return out;
}
