// What a project is called and what it holds, by type: an album has tracks, a
// book chapters. Everything the views word about a project comes from here.

export type ProjectType = 'album' | 'ep' | 'mixtape' | 'book' | 'setlist' | 'other';

export interface TypeWords {
  label: string;
  item: string;
  items: string;
  collection: string;
}

export const PROJECT_TYPES: readonly ProjectType[] = ['album', 'ep', 'mixtape', 'book', 'setlist', 'other'];

const WORDS: Record<ProjectType, TypeWords> = {
  album: { label: 'Album', item: 'track', items: 'tracks', collection: 'album' },
  ep: { label: 'EP', item: 'track', items: 'tracks', collection: 'EP' },
  mixtape: { label: 'Mixtape', item: 'track', items: 'tracks', collection: 'mixtape' },
  book: { label: 'Book', item: 'chapter', items: 'chapters', collection: 'book' },
  setlist: { label: 'Setlist', item: 'song', items: 'songs', collection: 'setlist' },
  other: { label: 'Project', item: 'item', items: 'items', collection: 'project' },
};

/** A type this client does not know (a newer one from the service) reads as a generic project. */
export function typeWords(type: string): TypeWords {
  return Object.hasOwn(WORDS, type) ? WORDS[type as ProjectType] : WORDS.other;
}

/** "3 / 12 tracks" with a target, else "3 tracks" (or "1 track"). */
export function countText(type: string, count: number, target: number | null | undefined): string {
  const w = typeWords(type);
  if (target !== null && target !== undefined && target > 0) return `${count} / ${target} ${w.items}`;
  return `${count} ${count === 1 ? w.item : w.items}`;
}

/** Runtime is worth showing for music; books and generic projects count chapters instead. */
export function showsRuntime(type: string): boolean {
  return type === 'album' || type === 'ep' || type === 'mixtape' || type === 'setlist';
}
