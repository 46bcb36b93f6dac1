import { describe, expect, it } from 'vitest';
import { keepsGrabOnServedOrder, moveItem, reorderKey, type KeyboardReorder, type ReorderKey } from './ordering';

describe('moveItem', () => {
  it.each([
    [0, 2, ['b', 'c', 'a', 'd']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 1, ['a', 'b', 'c', 'd']],
    [1, 99, ['a', 'c', 'd', 'b']],
    [2, -5, ['c', 'a', 'b', 'd']],
    [-1, 2, ['a', 'b', 'c', 'd']],
    [4, 0, ['a', 'b', 'c', 'd']],
  ])('from %i to %i', (from, to, expected) => {
    expect(moveItem(['a', 'b', 'c', 'd'], from, to)).toEqual(expected);
  });
});

describe('keyboard reordering', () => {
  const served = ['a', 'b', 'c'];
  const run = (songId: string, keys: ReorderKey[]) => {
    let state: KeyboardReorder = { grabbed: null, order: null };
    const said: string[] = [];
    let sent: string[] | undefined;
    for (const k of keys) {
      const step = reorderKey(state, k, songId, songId.toUpperCase(), served);
      state = step.state;
      if (step.announce) said.push(step.announce);
      if (step.send) sent = step.send;
    }
    return { state, said, sent };
  };

  it('grab, move down twice, drop: announces each step and sends the new order', () => {
    const r = run('a', ['grab', 'down', 'down', 'drop']);
    expect(r.said).toEqual([
      'Grabbed A. Use arrow keys to move, space to drop, escape to cancel.',
      'Moved to position 2 of 3.',
      'Moved to position 3 of 3.',
      'Dropped at position 3.',
    ]);
    expect(r.sent).toEqual(['b', 'c', 'a']);
    expect(r.state.grabbed).toBeNull();
  });

  it('moving the first song up does nothing and says nothing', () => {
    const r = run('a', ['grab', 'up']);
    expect(r.said).toHaveLength(1);
    expect(r.state.order).toEqual(served);
  });

  it('Escape after two moves returns to the order the service holds, sending nothing', () => {
    const r = run('c', ['grab', 'up', 'up', 'cancel']);
    expect(r.said.at(-1)).toBe('Reorder cancelled.');
    expect(r.state).toEqual({ grabbed: null, order: null });
    expect(r.sent).toBeUndefined();
  });

  it('arrows without a grabbed song are ignored', () => {
    expect(run('b', ['down', 'up']).said).toEqual([]);
  });
});

describe('a new order from the service while a song is in hand', () => {
  it.each([
    ['the view\'s own drop coming back', ['a', 'b', 'c'], ['a', 'b', 'c'], true],
    ['another device\'s order', ['a', 'b', 'c'], ['b', 'a', 'c'], false],
    ['a song added elsewhere', ['a', 'b'], ['a', 'b', 'c'], false],
    ['nothing held by the view', null, ['a', 'b', 'c'], false],
  ])('%s: grab kept %s', (_name, shown, served, kept) => {
    expect(keepsGrabOnServedOrder(shown, served)).toBe(kept);
  });
});
