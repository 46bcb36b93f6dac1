// The word bank's entry rules and how an entry reads. The service enforces the
// same limits; checking them here turns a refused save into a plain sentence
// instead of a validation dump.
import type { BankEntry, SourceKind } from './types';

export const WORD_MAX = 200;
export const NOTES_MAX = 2000;
export const TAGS_MAX = 20;
export const TAG_MAX = 40;
export const SEED_MAX = 100;

export const SOURCE_KINDS: readonly SourceKind[] = [
  'rhyme', 'synonym', 'word-family', 'slang', 'describes', 'associated', 'metaphor', 'simile', 'phrase', 'figure', 'manual', 'recording',
];

export interface BankDraft {
  word: string;
  notes?: string | null;
  tags?: readonly string[];
  source?: { kind: string; seed?: string | null } | null;
  linkedSongId?: string | null;
}

export interface BankInput {
  word: string;
  notes?: string;
  tags?: string[];
  source?: { kind: SourceKind; seed?: string };
  linkedSongId?: string;
}

export type BankCheck = { ok: true; input: BankInput } | { ok: false; error: string };

export function checkBankEntry(d: BankDraft): BankCheck {
  const word = d.word.trim();
  if (!word) return { ok: false, error: 'Enter a word to save.' };
  if (word.length > WORD_MAX) return { ok: false, error: `A saved word can be at most ${WORD_MAX} characters.` };
  const input: BankInput = { word };
  if (d.notes) {
    if (d.notes.length > NOTES_MAX) return { ok: false, error: `Notes can be at most ${NOTES_MAX} characters.` };
    input.notes = d.notes;
  }
  if (d.tags && d.tags.length) {
    const tags = d.tags.map((t) => t.trim());
    if (tags.length > TAGS_MAX) return { ok: false, error: `An entry can have at most ${TAGS_MAX} tags.` };
    if (tags.some((t) => !t)) return { ok: false, error: 'Tags cannot be empty.' };
    const long = tags.find((t) => t.length > TAG_MAX);
    if (long) return { ok: false, error: `The tag "${long.slice(0, TAG_MAX)}…" is longer than ${TAG_MAX} characters.` };
    input.tags = tags;
  }
  if (d.source) {
    if (!(SOURCE_KINDS as readonly string[]).includes(d.source.kind)) return { ok: false, error: `Unknown source kind "${d.source.kind}".` };
    const seed = d.source.seed?.trim();
    // The seed is context, not content: a long query is cut rather than refusing the save.
    input.source = { kind: d.source.kind as SourceKind, ...(seed ? { seed: seed.slice(0, SEED_MAX) } : {}) };
  }
  if (d.linkedSongId) input.linkedSongId = d.linkedSongId;
  return { ok: true, input };
}

/** "word-family" reads "Word family". */
export function kindLabel(kind: string): string {
  const t = kind.replace(/-/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export function sourceLine(source: BankEntry['source']): string | null {
  if (!source?.kind) return null;
  return source.seed ? `${kindLabel(source.kind)} of ${source.seed}` : kindLabel(source.kind);
}

const isRecording = (e: BankEntry) => e.source?.kind === 'recording' && !!e.notes;

/** A recording's transcription goes in, not its label. */
export function insertTextOf(e: BankEntry): string {
  return isRecording(e) ? e.notes! : e.word;
}

export function insertLabels(e: BankEntry): { label: string; title: string } {
  return isRecording(e)
    ? { label: `Insert transcription: ${e.word}`, title: 'Insert transcription at cursor' }
    : { label: `Insert ${e.word}`, title: `Insert "${e.word}" at cursor` };
}

/** Saved marks: the bank holds the word (any case), or it was saved here and the list has not caught up. */
export function savedWords(list: readonly { word: string }[] | undefined, local: ReadonlySet<string>): { isSaved: (w: string) => boolean; stillLocal: Set<string> } {
  const inList = new Set((list ?? []).map((e) => e.word.toLowerCase()));
  const stillLocal = new Set([...local].filter((w) => !inList.has(w.toLowerCase())));
  return { isSaved: (w) => inList.has(w.toLowerCase()) || stillLocal.has(w.toLowerCase()) || local.has(w.toLowerCase()), stillLocal };
}
