import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutosaveTimer, type AutosaveSettings, type AutosaveState } from './autosave';

const idle5: AutosaveSettings = { autoSave: true, autoSaveOnIdle: true, autoSaveIdleSeconds: 5 };
const open: AutosaveState = { dirty: true, isDraft: false, songId: 'song_1', titleBlank: false };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('autosave timing', () => {
  it('typing for a minute saves once, five seconds after the last key', () => {
    const fire = vi.fn();
    const t = new AutosaveTimer(fire);
    for (let ms = 0; ms < 60_000; ms += 200) {
      t.restart(idle5, open);
      vi.advanceTimersByTime(200);
    }
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(4_799);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(60_000);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it('uses 1.5 s without idle saving, and at least one second with it', () => {
    const fire = vi.fn();
    const t = new AutosaveTimer(fire);
    t.restart({ ...idle5, autoSaveOnIdle: false }, open);
    vi.advanceTimersByTime(1_499);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
    t.restart({ ...idle5, autoSaveIdleSeconds: 0 }, open);
    vi.advanceTimersByTime(1_000);
    expect(fire).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a draft', idle5, { ...open, isDraft: true }],
    ['a clean song', idle5, { ...open, dirty: false }],
    ['a blank title', idle5, { ...open, titleBlank: true }],
    ['no song', idle5, { ...open, songId: '' }],
    ['autosave off', { ...idle5, autoSave: false }, open],
  ])('never saves %s', (_name, settings, state) => {
    const fire = vi.fn();
    new AutosaveTimer(fire).restart(settings, state);
    vi.advanceTimersByTime(600_000);
    expect(fire).not.toHaveBeenCalled();
  });

  it('a settings change that makes the song ineligible drops the pending save', () => {
    const fire = vi.fn();
    const t = new AutosaveTimer(fire);
    t.restart(idle5, open);
    vi.advanceTimersByTime(3_000);
    t.restart({ ...idle5, autoSave: false }, open);
    vi.advanceTimersByTime(10_000);
    expect(fire).not.toHaveBeenCalled();
  });
});
