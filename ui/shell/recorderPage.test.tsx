// The Voice Recorder page inside the real signed-in window: the sidebar opens
// it, the song comes from the shell, takes land in the real recordings
// database. Only the microphone is stood in for (jsdom has none); the browser
// and desktop suites record through real ones.
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OpenAccount, type SongRecord } from '../account/localDb';
import { setPreparationServices } from '../account/preparation';
import { listRecordings } from '../account/recordings';
import { createServiceClient, setServiceClient } from '../account/serviceClient';
import { signIn, signOutSession } from '../account/session';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { freshDefaults } from '../settings/preferences';
import { encodeMonoWav } from '../speech/wav';
import { barHeights, prepareTake } from '../speech/recorderPage';
import type { Capture, CaptureOptions } from '../speech/recorderCapture';

const mic = vi.hoisted(() => ({
  start: null as null | ((o: CaptureOptions) => Promise<Capture>),
  calls: [] as CaptureOptions[],
}));
vi.mock('../speech/recorderCapture', async (original) => {
  const real = await original<typeof import('../speech/recorderCapture')>();
  return {
    ...real,
    startCapture: (o: CaptureOptions) => {
      mic.calls.push(o);
      return mic.start ? mic.start(o) : real.startCapture(o);
    },
  };
});

// The real panel needs an audio clock jsdom lacks; the browser suite runs it.
// Here it only hands the test the count-in callback the page gives it.
const panel = vi.hoisted(() => ({ countIn: null as null | (() => void) }));
vi.mock('../metronome/MetronomePanel', () => ({
  default: (p: { onCountInComplete?: () => void }) => {
    panel.countIn = p.onCountInComplete ?? null;
    return null;
  },
}));
const countInEnded = () => panel.countIn!();

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLDivElement;
let userId: string;
let n = 0;

beforeEach(() => {
  localStorage.clear();
  userId = `rec-writer-${++n}-${Date.now()}`;
  mic.start = null;
  mic.calls = [];
  setLockManagerForTests(new MemoryLockManager());
  setServiceClient(createServiceClient({ url: 'http://127.0.0.1:9/api/trpc', fetch: async () => Promise.reject(new TypeError('fetch failed')) }));
  setPreparationServices({ sessionInfo: async () => null, classify: async (_t, ids) => ({ owned: [], foreign: [], unknown: ids }) });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = document.createElement('div');
  document.body.append(host);
});

afterEach(async () => {
  vi.useRealTimers();
  act(() => root?.unmount());
  root = undefined;
  host.remove();
  act(() => signOutSession());
  setPreparationServices(null);
  await new Promise((r) => setTimeout(r, 20));
  setServiceClient(null);
  setLockManagerForTests(undefined);
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(testId: string) => host.querySelector<T & Element>(`[data-testid="${testId}"]`);
const text = (testId: string) => $(testId)?.textContent ?? null;

async function seedSong(fields: Partial<SongRecord> = {}): Promise<SongRecord> {
  const now = new Date().toISOString();
  const song: SongRecord = { id: `song_${crypto.randomUUID()}`, title: 'Night Train', lyrics: '', createdAt: now, updatedAt: now, deletedAt: null, ...fields };
  const account = await OpenAccount.open(userId);
  await account.songs.put(song, 'sync');
  await account.close();
  return song;
}

async function openWorkspace(recording: Partial<ReturnType<typeof freshDefaults>['recording']> = {}): Promise<void> {
  const prefs = freshDefaults();
  Object.assign(prefs.recording, recording);
  localStorage.setItem(`songloft_preferences:${userId}`, JSON.stringify(prefs));
  act(() => signIn('offline-token', { id: userId, email: `${userId}@example.test` } as never, true));
  const { App } = await import('./App');
  root = createRoot(host);
  act(() => root!.render(<App />));
  await vi.waitFor(() => expect($('songs.list')).not.toBeNull(), { timeout: 5000 });
}

async function openRecorder(): Promise<void> {
  act(() => $('nav.recorder')!.click());
  await vi.waitFor(() => expect($('recorder.page')).not.toBeNull(), { timeout: 5000 });
}

async function chooseSong(id: string): Promise<void> {
  const select = $<HTMLSelectElement>('recorder.page.song')!;
  await vi.waitFor(() => expect([...select.options].some((o) => o.value === id)).toBe(true));
  act(() => {
    select.value = id;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

/** A capture that hands back the given samples when stopped. */
function fakeCapture(samples: Float32Array, rate = 8000) {
  const stopped = { stop: 0, cancel: 0 };
  mic.start = async () => ({
    analyser: { frequencyBinCount: 32, getByteFrequencyData: (a: Uint8Array) => a.fill(200) } as unknown as AnalyserNode,
    async stop() {
      stopped.stop++;
      return { blob: encodeMonoWav(samples, rate), samples: () => samples, rate };
    },
    cancel() {
      stopped.cancel++;
    },
  });
  return stopped;
}

describe('the Voice Recorder page in the workspace', () => {
  it('without an open song asks for one; choosing a song lists its takes and enables recording', async () => {
    const song = await seedSong({ title: 'Harbour Lights' });
    await seedSong({ title: '' });
    await openWorkspace();
    await openRecorder();

    expect(host.querySelector('.recorder-header h1')?.textContent).toBe('Voice Recorder');
    expect(text('recorder.page.no-song')).toContain('No song selected — recordings need a song');
    expect($<HTMLButtonElement>('recorder.page.record')!.disabled).toBe(true);
    expect($('recorder.page.record')!.getAttribute('aria-label')).toBe('Start recording');
    expect(text('recorder.page.takes')).toContain('Select a song to see its recordings');
    const select = $<HTMLSelectElement>('recorder.page.song')!;
    await vi.waitFor(() => expect([...select.options].map((o) => o.text).sort()).toEqual(['Harbour Lights', 'Select a song', 'Untitled Song']));

    await chooseSong(song.id);
    await vi.waitFor(() => expect(text('recorder.page.takes')).toContain('Recordings — Harbour Lights'));
    expect(text('recorder.page.takes')).toContain('No recordings yet for this song');
    expect($('recorder.page.no-song')).toBeNull();
    expect($<HTMLButtonElement>('recorder.page.record')!.disabled).toBe(false);
    expect(text('recorder.page.status')).toBe('Ready to record');

    // "Go to Songs" is offered only without a song; back on the list after choosing none again.
    await chooseSong('');
    act(() => [...host.querySelectorAll<HTMLButtonElement>('.recorder-no-song button')].find((b) => b.textContent === 'Go to Songs')!.click());
    await vi.waitFor(() => expect($('songs.list')).not.toBeNull());
  });

  it('opens on the song that is open in the editor', async () => {
    const song = await seedSong({ title: 'Paper Moon' });
    await openWorkspace();
    await vi.waitFor(() => expect(host.querySelector('[data-testid="songs.card"] .song-card-open')).not.toBeNull());
    act(() => host.querySelector<HTMLButtonElement>('[data-testid="songs.card"] .song-card-open')!.click());
    await vi.waitFor(() => expect($('editor.title')).not.toBeNull());
    await openRecorder();
    expect($<HTMLSelectElement>('recorder.page.song')!.value).toBe(song.id);
    await vi.waitFor(() => expect(text('recorder.page.takes')).toContain('Recordings — Paper Moon'));
  });

  it('records a take with the gain setting, names it after the song and lists it; the limit stops a long take by itself', async () => {
    const song = await seedSong({ title: 'Night Train' });
    await openWorkspace({ inputGain: 150, maxDurationMinutes: 1, autoLabel: true, autoLabelFormat: '{song} take {count}', silenceTrimming: false });
    await openRecorder();
    await chooseSong(song.id);
    const capture = fakeCapture(new Float32Array(8000).fill(0.3));
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });

    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.status')).toBe('Recording...'));
    expect(mic.calls[0]!.gain).toBe(1.5);
    expect($('recorder.page.record')!.classList.contains('recording')).toBe(true);
    expect($('recorder.page.record')!.getAttribute('aria-label')).toBe('Stop recording');
    expect($<HTMLSelectElement>('recorder.page.song')!.disabled).toBe(true);

    await act(async () => vi.advanceTimersByTime(59_000));
    expect(text('recorder.page.duration')).toBe('00:59');
    expect(capture.stop).toBe(0);
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(capture.stop).toBe(1);
    await vi.waitFor(() => expect(text('recorder.rows')).toContain('Night Train take 1'));
    expect(text('recorder.rows')).toContain('01:00');
    expect(text('recorder.page.status')).toBe('Ready to record');
    expect(text('recorder.page.duration')).toBe('00:00');
    const rows = await listRecordings(song.id);
    expect(rows.map((r) => [r.label, r.duration])).toEqual([['Night Train take 1', 60]]);
  });

  it('with no limit keeps recording past the minute a limit of 1 would end', async () => {
    const song = await seedSong();
    await openWorkspace({ maxDurationMinutes: 0 });
    await openRecorder();
    await chooseSong(song.id);
    const capture = fakeCapture(new Float32Array(800));
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.status')).toBe('Recording...'));
    await act(async () => vi.advanceTimersByTime(90_000));
    expect(capture.stop).toBe(0);
    expect(text('recorder.page.duration')).toBe('01:30');
    expect(text('recorder.page.status')).toBe('Recording...');
  });

  it('no microphone: the failure is logged and shown, the page is ready again and no take is stored', async () => {
    const song = await seedSong();
    await openWorkspace();
    await openRecorder();
    await chooseSong(song.id);
    mic.start = async () => {
      throw new DOMException('Requested device not found', 'NotFoundError');
    };
    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.error')).toBe('No microphone was found.'));
    expect(console.error).toHaveBeenCalledWith('Failed to start recording:', expect.any(DOMException));
    expect(text('recorder.page.status')).toBe('Ready to record');
    expect(await listRecordings(song.id)).toEqual([]);
  });

  it('a take that cannot be finished: the failure is logged and shown, the page is ready again with nothing stored', async () => {
    const song = await seedSong();
    await openWorkspace();
    await openRecorder();
    await chooseSong(song.id);
    mic.start = async () =>
      ({
        analyser: { frequencyBinCount: 32, getByteFrequencyData: () => undefined },
        stop: async () => {
          throw new Error('the audio thread went away');
        },
        cancel: () => undefined,
      }) as unknown as Capture;
    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.status')).toBe('Recording...'));
    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.error')).toBe('Could not save the recording: the audio thread went away'));
    expect(console.error).toHaveBeenCalledWith('Failed to save recording:', expect.any(Error));
    expect(text('recorder.page.status')).toBe('Ready to record');
    expect($<HTMLButtonElement>('recorder.page.record')!.disabled).toBe(false);
    expect(await listRecordings(song.id)).toEqual([]);
  });

  it('leaving for another song mid-take throws the capture away', async () => {
    const a = await seedSong({ title: 'A' });
    await seedSong({ title: 'B' });
    await openWorkspace();
    await openRecorder();
    await chooseSong(a.id);
    const capture = fakeCapture(new Float32Array(800).fill(0.2));
    await act(async () => $('recorder.page.record')!.click());
    await vi.waitFor(() => expect(text('recorder.page.status')).toBe('Recording...'));
    act(() => $('nav.songs')!.click());
    await vi.waitFor(() => expect($('songs.list')).not.toBeNull());
    // The page lets go in its unmount effects, which run just after the list is drawn.
    await vi.waitFor(() => expect(capture).toEqual({ stop: 0, cancel: 1 }));
    expect(await listRecordings(a.id)).toEqual([]);
  });
});

describe('a microphone that opens late', () => {
  it('opening after the writer left the page: the microphone is closed again and nothing is recorded', async () => {
    const song = await seedSong();
    await openWorkspace();
    await openRecorder();
    await chooseSong(song.id);
    let open!: (c: Capture) => void;
    mic.start = () => new Promise<Capture>((r) => (open = r));
    const late = { stop: vi.fn(), cancel: vi.fn() };
    await act(async () => $('recorder.page.record')!.click());
    expect(mic.calls).toHaveLength(1);
    act(() => $('nav.songs')!.click());
    await vi.waitFor(() => expect($('songs.list')).not.toBeNull());
    await new Promise((r) => setTimeout(r, 20));
    await act(async () => open({ analyser: {} as AnalyserNode, ...late } as unknown as Capture));
    await vi.waitFor(() => expect(late.cancel).toHaveBeenCalledTimes(1));
    expect(late.stop).not.toHaveBeenCalled();
  });

  it('a count-in ending while the microphone is still opening does not open a second one', async () => {
    const song = await seedSong();
    await openWorkspace();
    await openRecorder();
    await chooseSong(song.id);
    let open!: (c: Capture) => void;
    mic.start = () => new Promise<Capture>((r) => (open = r));
    await act(async () => $('recorder.page.record')!.click());
    await act(async () => countInEnded());
    expect(mic.calls).toHaveLength(1);
    const capture = { stop: vi.fn(), cancel: vi.fn() };
    await act(async () => open({ analyser: { frequencyBinCount: 32, getByteFrequencyData: () => undefined }, ...capture } as unknown as Capture));
    await vi.waitFor(() => expect(text('recorder.page.status')).toBe('Recording...'));
  });
});

describe('preparing a finished take', () => {
  const rate = 8000;
  const clip = (silentHead: number, sound: number, silentTail: number) => {
    const s = new Float32Array(Math.round((silentHead + sound + silentTail) * rate));
    s.fill(0.5, Math.round(silentHead * rate), Math.round((silentHead + sound) * rate));
    return s;
  };
  const take = (samples: Float32Array) => ({ blob: encodeMonoWav(samples, rate), samples: () => samples, rate });
  const now = new Date(2026, 0, 2, 9, 5, 7);
  const prefs = { silenceTrimming: true, silenceThresholdDb: -40, autoLabel: false, autoLabelFormat: '' };

  it.each([
    ['silent head and tail are cut, duration follows the kept audio', clip(2, 1, 2), 5, 1.2, true],
    ['less than 250 ms to gain: the take is kept whole', clip(0.1, 1, 0.1), 1, 1.2, false],
    ['a silent take is kept whole', new Float32Array(3 * rate), 3, 3, false],
  ])('%s', (_name, samples, elapsed, keptSeconds, cut) => {
    const out = prepareTake(take(samples), elapsed, prefs, { songTitle: 'X', existing: 0, now });
    expect(out.blob.type).toBe('audio/wav');
    expect((out.blob.size - 44) / 2 / rate).toBeCloseTo(cut ? keptSeconds : samples.length / rate, 3);
    expect(out.duration).toBe(cut ? Math.round(keptSeconds) : elapsed);
  });

  it('trimming off keeps the take and the counter', () => {
    const t = take(clip(2, 1, 2));
    const out = prepareTake(t, 5, { ...prefs, silenceTrimming: false }, { songTitle: 'X', existing: 0, now });
    expect(out.blob).toBe(t.blob);
    expect(out.duration).toBe(5);
  });

  it.each([
    [{ autoLabel: true, autoLabelFormat: '{song} #{count} {date} {time}' }, 'Harbour', 'Harbour #4 2026-01-02 09:05:07'],
    [{ autoLabel: true, autoLabelFormat: '{song} {count}' }, undefined, 'Untitled 4'],
    [{ autoLabel: true, autoLabelFormat: '{song} {count}' }, '', 'Untitled 4'],
    [{ autoLabel: false, autoLabelFormat: '{song}' }, 'Harbour', 'Recording 09:05:07'],
  ])('label %o with song %o', (labelPrefs, songTitle, expected) => {
    const out = prepareTake(take(new Float32Array(10)), 0, { ...prefs, silenceTrimming: false, ...labelPrefs }, { songTitle, existing: 3, now });
    expect(out.label).toBe(expected);
  });

  it('bars read evenly spaced bins and never drop under the floor', () => {
    const spectrum = Uint8Array.from({ length: 32 }, (_, i) => i * 8);
    const h = barHeights(spectrum);
    expect(h).toHaveLength(12);
    expect(h[0]).toBe(20);
    expect(h[11]).toBeCloseTo(((Math.floor((11 / 12) * 32) * 8) / 255) * 100, 5);
    expect(barHeights(new Uint8Array(32).fill(255))).toEqual(new Array(12).fill(100));
  });
});
