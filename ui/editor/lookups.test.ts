import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HighlightLookups, stressWords } from './lookups';
import type { EditorWordService } from './wordService';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const group = (words: string[]) => ({ suffixKey: 'k', color: '#123456', words });

function setup() {
  const calls: { kind: 'rhymes' | 'stress'; words: string[] }[] = [];
  let fail = false;
  const svc: EditorWordService = {
    lineEndRhymes: async (words) => {
      calls.push({ kind: 'rhymes', words });
      if (fail) throw new Error('down');
      return words.length > 1 ? Object.fromEntries(words.map((w) => [w, group(words)])) : {};
    },
    stressPatterns: async (words) => {
      calls.push({ kind: 'stress', words });
      if (fail) throw new Error('down');
      return Object.fromEntries(words.filter((w) => w !== 'xq').map((w) => [w, '1']));
    },
    complete: async () => [],
  };
  const changed = vi.fn();
  const l = new HighlightLookups(svc, changed, 300, () => {});
  return { l, calls, changed, setFail: (f: boolean) => (fail = f) };
}
const both = { rhymes: true, stress: true };

describe('the highlighting lookups', () => {
  it('wait 300 ms after the last change, then ask once for the distinct words', async () => {
    const { l, calls } = setup();
    l.update('Night\nlight', ['Night', 'light'], both);
    await vi.advanceTimersByTimeAsync(200);
    l.update('Night\nlight\nnight', ['Night', 'light', 'night'], both);
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual([
      { kind: 'rhymes', words: ['night', 'light'] },
      { kind: 'stress', words: ['night', 'light'] },
    ]);
    expect(l.rhymes.night?.words).toEqual(['night', 'light']);
    expect(l.stress).toEqual({ night: '1', light: '1' });
  });

  it('send each word once, and the same end words are not asked again', async () => {
    const { l, calls } = setup();
    l.update("don't xq", ['xq'], both);
    await vi.advanceTimersByTimeAsync(300);
    l.update("don't xq again", ['again'], { rhymes: false, stress: true });
    await vi.advanceTimersByTimeAsync(300);
    l.update("don't xq again", ['again'], both);
    await vi.advanceTimersByTimeAsync(300);
    l.update("don't xq again", ['again'], both);
    await vi.advanceTimersByTimeAsync(300);
    expect(calls).toEqual([
      { kind: 'rhymes', words: ['xq'] },
      { kind: 'stress', words: ['dont', 'xq'] },
      { kind: 'stress', words: ['again'] },
      { kind: 'rhymes', words: ['again'] },
    ]);
  });

  it('a failure keeps the previous answers, and the words are asked again at the next pause', async () => {
    const { l, calls, changed, setFail } = setup();
    l.update('night\nlight', ['night', 'light'], both);
    await vi.advanceTimersByTimeAsync(300);
    const before = { rhymes: l.rhymes, stress: l.stress };
    setFail(true);
    l.update('night\nbright', ['night', 'bright'], both);
    await vi.advanceTimersByTimeAsync(300);
    expect({ rhymes: l.rhymes, stress: l.stress }).toEqual(before);
    expect(changed).toHaveBeenCalledTimes(2);
    setFail(false);
    l.update('night\nbright', ['night', 'bright'], both);
    await vi.advanceTimersByTimeAsync(300);
    expect(calls.slice(-2)).toEqual([
      { kind: 'rhymes', words: ['night', 'bright'] },
      { kind: 'stress', words: ['bright'] },
    ]);
    expect(Object.keys(l.rhymes)).toEqual(['night', 'bright']);
  });

  it('an answer overtaken by a newer rhyme request is dropped', async () => {
    const resolvers: ((v: Record<string, ReturnType<typeof group>>) => void)[] = [];
    const svc: EditorWordService = {
      lineEndRhymes: () => new Promise((r) => resolvers.push(r)),
      stressPatterns: async () => ({}),
      complete: async () => [],
    };
    const l = new HighlightLookups(svc, () => {}, 300, () => {});
    l.update('a', ['old'], { rhymes: true, stress: false });
    await vi.advanceTimersByTimeAsync(300);
    l.update('b', ['new'], { rhymes: true, stress: false });
    await vi.advanceTimersByTimeAsync(300);
    resolvers[1]!({ new: group(['new']) });
    resolvers[0]!({ old: group(['old']) });
    await vi.advanceTimersByTimeAsync(0);
    expect(Object.keys(l.rhymes)).toEqual(['new']);
  });

  it('a long text goes in lists the service accepts', async () => {
    const { l, calls } = setup();
    const letters = (i: number): string => (i < 26 ? '' : letters(Math.floor(i / 26) - 1)) + String.fromCharCode(97 + (i % 26));
    const words = Array.from({ length: 2500 }, (_, i) => `w${letters(i)}`);
    l.update(words.join(' '), [], both);
    await vi.advanceTimersByTimeAsync(300);
    expect(calls.map((c) => c.words.length)).toEqual([1000, 1000, 500]);
    expect(stressWords(words.join(' '))).toHaveLength(2500);
  });
});
