// The shapes of the word answers as the views use them. The service's own types
// are wider; these name only what the word tools read.
export type RhymeType = 'perfect' | 'near' | 'assonance' | 'sounds-like';
export type PartOfSpeech = 'n' | 'v' | 'adj' | 'adv';

export interface RhymeResult {
  word: string;
  rhymeType: RhymeType;
  syllables: number;
  confidence: number;
  frequency?: number;
  isCommon?: boolean;
  partOfSpeech?: PartOfSpeech;
  definition?: string;
  matchedSyllables?: number;
}

export interface RhymeSuggestions {
  perfect: RhymeResult[];
  near: RhymeResult[];
  assonance: RhymeResult[];
}

export interface PhraseEntry {
  phrase: string;
  meaning: string;
}

export interface FigureEntry {
  figure: string;
  definition: string;
  example: string;
}

/** What the panel and the popover report when a word is chosen. */
export type SelectionType = 'rhyme' | 'synonym' | 'zezivudiz' | 'slang' | 'metaphor' | 'simile' | 'phrase' | 'figure';
export interface WordSelection {
  word: string;
  type: SelectionType;
}

export type SourceKind =
  | 'rhyme'
  | 'synonym'
  | 'word-family'
  | 'slang'
  | 'describes'
  | 'associated'
  | 'metaphor'
  | 'simile'
  | 'phrase'
  | 'figure'
  | 'manual'
  | 'recording';

export interface BankEntry {
  id: string;
  word: string;
  notes?: string | null;
  tags: string[];
  source?: { kind: string; seed?: string | null } | null;
  linkedSongId?: string | null;
}
