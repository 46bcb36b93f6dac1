// The service's two answers behind the overlay: rhyme groups of the line-end
// words and stress patterns of every word. Both wait 300 ms after the last
// change; until a new answer arrives (or when it fails) the previous one stays
// in use, so highlighting never blinks out while the writer types.
import type { RhymeGroups, StressPatterns } from './decorations';
import type { EditorWordService } from './wordService';

export const LOOKUP_DELAY_MS = 300;
/** The most words one list lookup may carry (the service refuses longer lists). */
export const WORDS_PER_LOOKUP = 1000;

export interface LookupSwitches {
  rhymes: boolean;
  stress: boolean;
}

/** Distinct words of the text as the stress lookup wants them: letters and apostrophes, apostrophes removed, lower-cased. */
export function stressWords(text: string): string[] {
  const out = new Set<string>();
  for (const m of text.matchAll(/[A-Za-z']+/g)) {
    const w = m[0].replace(/'/g, '').toLowerCase();
    if (w !== '' && w.length <= 50) out.add(w);
  }
  return [...out];
}

export class HighlightLookups {
  rhymes: RhymeGroups = {};
  stress: StressPatterns = {};
  private timer: ReturnType<typeof setTimeout> | undefined;
  private rhymeAsked = '';
  private rhymeSeq = 0;
  // Every word is sent once: a word answered (with or without a pattern) or on its way is not asked again.
  private stressSettled = new Set<string>();
  private stressPending = new Set<string>();
  private disposed = false;

  constructor(
    private readonly words: EditorWordService,
    private readonly changed: () => void,
    private readonly delayMs = LOOKUP_DELAY_MS,
    private readonly log: (message: string, e: unknown) => void = (m, e) => console.warn(m, e),
  ) {}

  /** Call on every change of the text (or of the switches); the lookups run once the writer pauses. */
  update(text: string, endWords: readonly string[], on: LookupSwitches): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    if (!on.rhymes && !on.stress) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      if (on.rhymes) this.askRhymes(endWords);
      if (on.stress) void this.askStress(stressWords(text));
    }, this.delayMs);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
  }

  private askRhymes(endWords: readonly string[]): void {
    const distinct = [...new Set(endWords.map((w) => w.toLowerCase()).filter((w) => w !== '' && w.length <= 50))].slice(0, WORDS_PER_LOOKUP);
    if (distinct.length === 0) return;
    const key = [...distinct].sort().join(' ');
    if (key === this.rhymeAsked) return;
    this.rhymeAsked = key;
    const seq = ++this.rhymeSeq;
    this.words.lineEndRhymes(distinct).then(
      (groups) => {
        if (this.disposed || seq !== this.rhymeSeq) return;
        this.rhymes = groups;
        this.changed();
      },
      (e: unknown) => {
        // Asked again at the next pause, whatever changed by then.
        if (seq === this.rhymeSeq) this.rhymeAsked = '';
        this.log('[Editor] rhyme lookup failed; the previous highlighting stays', e);
      },
    );
  }

  private async askStress(all: string[]): Promise<void> {
    const fresh = all.filter((w) => !this.stressSettled.has(w) && !this.stressPending.has(w));
    for (let i = 0; i < fresh.length && !this.disposed; i += WORDS_PER_LOOKUP) {
      const chunk = fresh.slice(i, i + WORDS_PER_LOOKUP);
      for (const w of chunk) this.stressPending.add(w);
      try {
        const patterns = await this.words.stressPatterns(chunk);
        for (const w of chunk) this.stressSettled.add(w);
        if (this.disposed) return;
        this.stress = { ...this.stress, ...patterns };
        this.changed();
      } catch (e) {
        this.log('[Editor] stress lookup failed; the previous highlighting stays', e);
        return;
      } finally {
        for (const w of chunk) this.stressPending.delete(w);
      }
    }
  }
}
