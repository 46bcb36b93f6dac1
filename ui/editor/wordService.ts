// The three word procedures the editor asks the service about, behind one
// small interface so the editor's own tests can answer for the service.
import { service } from '../account/serviceClient';
import type { RhymeGroups, StressPatterns } from './decorations';

export interface EditorWordService {
  lineEndRhymes(words: string[]): Promise<RhymeGroups>;
  stressPatterns(words: string[]): Promise<StressPatterns>;
  complete(prefix: string, limit: number): Promise<string[]>;
}

export const serviceWords: EditorWordService = {
  lineEndRhymes: (words) => service().rhyme.analyzeLineEndRhymes.query({ words }),
  stressPatterns: (words) => service().rhyme.getStressPatterns.query({ words }),
  complete: (prefix, limit) => service().rhyme.autocompleteWordsByPrefix.query({ prefix, limit }),
};
