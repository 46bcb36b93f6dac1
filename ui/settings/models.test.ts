import { describe, expect, it } from 'vitest';
import { initialPanel, panelReducer, percent, shownState, type PanelEvent } from './models';

const TINY = 'ggml-tiny.en.bin';
const run = (...events: PanelEvent[]) => events.reduce(panelReducer, initialPanel);

describe('model panel state', () => {
  it('goes idle → downloading → verifying → done once listed', () => {
    expect(shownState(initialPanel, TINY)).toBe('idle');
    const started = run({ type: 'started', name: TINY });
    expect([shownState(started, TINY), percent(started, TINY)]).toEqual(['downloading', 0]);
    const half = panelReducer(started, { type: 'progress', event: { model: TINY, downloaded: 50, total: 200 } });
    expect(percent(half, TINY)).toBe(25);
    const all = panelReducer(half, { type: 'progress', event: { model: TINY, downloaded: 200, total: 200 } });
    expect(shownState(all, TINY)).toBe('verifying');
    const finished = panelReducer(all, { type: 'finished', name: TINY });
    expect(shownState(finished, TINY)).toBe('done');
    const listed = panelReducer(finished, { type: 'listed', models: [{ name: TINY, size_bytes: 77704715, path: '/data/app/models/ggml-tiny.en.bin' }] });
    expect([shownState(listed, TINY), listed.folder]).toEqual(['done', '/data/app/models']);
  });

  it('keeps the bar still without a declared length, and shows a failure until the next try', () => {
    const s = run({ type: 'started', name: TINY }, { type: 'progress', event: { model: TINY, downloaded: 999, total: null } }, { type: 'progress', event: { model: TINY, downloaded: 9, total: 0 } });
    expect(percent(s, TINY)).toBe(0);
    const failed = panelReducer(s, { type: 'failed', name: TINY, error: 'Download failed: HTTP 404 Not Found' });
    expect([shownState(failed, TINY), failed.error[TINY]]).toEqual(['error', 'Download failed: HTTP 404 Not Found']);
    const again = panelReducer(failed, { type: 'started', name: TINY });
    expect([shownState(again, TINY), again.error[TINY]]).toEqual(['downloading', undefined]);
  });

  it('tells models apart by name, and a listed model stays done whatever its status', () => {
    const s = run({ type: 'started', name: TINY }, { type: 'progress', event: { model: 'ggml-base.en.bin', downloaded: 1, total: 2 } });
    expect(percent(s, TINY)).toBe(0);
    const listed = panelReducer(s, { type: 'listed', models: [{ name: TINY, size_bytes: 5, path: 'x' }, { name: 'ggml-base.en.bin', size_bytes: 0, path: 'y' }] });
    expect(shownState(listed, TINY)).toBe('done');
    expect(shownState(listed, 'ggml-base.en.bin')).toBe('idle');
  });
});
