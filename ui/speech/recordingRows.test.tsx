// The Voice Recorder page's rows over the real recordings database (in memory)
// and the real useRecordings, as the page holds them. The clipboard, the audio
// element's playback and audio decoding do not exist in jsdom and are stood in
// for; the browser suite runs them for real.
import 'fake-indexeddb/auto';
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import { act, useRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addRecording, listRecordings, type RecordingRecord } from '../account/recordings';
import { freshDefaults } from '../settings/preferences';
import { ImportRecordingsButton } from './importRecordingsButton';
import { labelFromFileName } from './importRecordings';
import { RecordingRows, type RecordingRowsHandle, type RecordingRowsProps } from './RecordingRows';
import { encodeMonoWav } from './wav';
import { useRecordings } from './useRecordings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let songId: string;
let n = 0;

beforeEach(() => {
  songId = `song_rows_${++n}_${Date.now()}`;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The database's structured clone keeps Node's blobs; jsdom's come back empty.
const blob = (bytes: number[], type = 'audio/wav') => new NodeBlob([new Uint8Array(bytes)], { type }) as unknown as Blob;

async function seed(rows: Partial<RecordingRecord>[]): Promise<RecordingRecord[]> {
  const made: RecordingRecord[] = [];
  for (const [i, r] of rows.entries()) {
    const row: RecordingRecord = {
      id: `rec_${Date.now()}${i}`,
      songId,
      label: `Take ${i + 1}`,
      blob: blob([i, 1, 2]),
      duration: 3 + i,
      createdAt: new Date(Date.UTC(2026, 0, 1, 9, i)).toISOString(),
      ...r,
    };
    await addRecording(row);
    made.push(row);
  }
  return made;
}

// A few real milliseconds where timers are real: blob reads finish off the event loop's immediate queue.
const settle = () => new Promise<void>((r) => (vi.isFakeTimers() ? setImmediate(r) : setTimeout(r, 2)));
/** Waits on the database without touching timers, which some tests fake. */
async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await act(settle);
  }
  throw new Error(`gave up waiting: ${what}`);
}

const all = (id: string) => [...host.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const rowOf = (label: string) => all('recorder.row').find((r) => r.querySelector('[data-testid="recorder.row.name"]')?.textContent === label)!;
const inRow = (label: string, id: string) => rowOf(label)?.querySelector<HTMLButtonElement>(`[data-testid="${id}"]`) ?? null;
const labels = () => all('recorder.row.name').map((e) => e.textContent);

interface PageOptions extends Partial<Omit<RecordingRowsProps, 'recordings' | 'removeRecording' | 'updateTranscription' | 'ref' | 'renderConfirm'>> {
  handle?: { current: RecordingRowsHandle | null };
}

/** What the page gives the rows: one useRecordings, the confirmation, a toast. */
function Page(o: PageOptions) {
  const { recordings, removeRecording, updateTranscription, addRecording: add } = useRecordings(songId);
  const own = useRef<RecordingRowsHandle>(null);
  return (
    <>
      <ImportRecordingsButton songId={songId} addRecording={add} onAdded={(row) => (o.handle ?? own).current?.transcribe(row)} toast={o.toast} />
      <RecordingRows
        songId={songId}
        recordings={recordings}
        removeRecording={removeRecording}
        updateTranscription={updateTranscription}
        settings={o.settings ?? freshDefaults().recording}
        transcribe={o.transcribe}
        confirmBeforeDelete={o.confirmBeforeDelete}
        toast={o.toast}
        onDeleted={o.onDeleted}
        ref={o.handle ?? own}
        renderConfirm={(r) => (
          <div role="dialog" data-testid="confirm">
            <h2>{r.title}</h2>
            <p>{r.message}</p>
            <button onClick={r.onConfirm}>{r.confirm}</button>
            <button onClick={r.onCancel}>Cancel</button>
          </div>
        )}
      />
    </>
  );
}

async function render(o: PageOptions = {}, expectRows = 1) {
  const queries = new QueryClient();
  act(() =>
    root.render(
      <QueryClientProvider client={queries}>
        <Page {...o} />
      </QueryClientProvider>,
    ),
  );
  await until(() => all('recorder.row').length === expectRows, `${expectRows} rows`);
}

const click = (el: Element | null) => act(() => (el as HTMLElement).click());

describe('transcribing a take', () => {
  it('marks the row, stores a result in the database and shows it in full as the tooltip', async () => {
    await seed([{ label: 'Verse hum' }]);
    let answer!: (t: string) => void;
    const transcribe = vi.fn(() => new Promise<string | undefined>((r) => (answer = r)));
    await render({ transcribe });
    click(inRow('Verse hum', 'recorder.row.transcribe'));
    expect(rowOf('Verse hum').textContent).toContain('Transcribing…');
    expect(inRow('Verse hum', 'recorder.row.transcribe')).toBeNull();
    const long = 'salt on the window and the harbour lights '.repeat(8).trim();
    await act(async () => answer(long));
    await until(() => !!inRow('Verse hum', 'recorder.row.copy'), 'transcribed row');
    const shown = rowOf('Verse hum').querySelector('[data-testid="recorder.row.transcript"]')!;
    expect(shown.getAttribute('title')).toBe(long);
    expect((await listRecordings(songId))[0]!.transcription).toBe(long);
    expect(inRow('Verse hum', 'recorder.row.transcribe')).toBeNull();
  });

  it.each([
    ['no speech ("")', ''],
    ['no model (nothing)', undefined],
  ])('%s leaves the take untranscribed with its button back', async (_, result) => {
    await seed([{ label: 'Quiet' }]);
    await render({ transcribe: async () => result });
    click(inRow('Quiet', 'recorder.row.transcribe'));
    await until(() => !!inRow('Quiet', 'recorder.row.transcribe'), 'button back');
    expect((await listRecordings(songId))[0]!.transcription).toBeUndefined();
    expect(rowOf('Quiet').textContent).not.toContain('Transcribing…');
  });

  it('gives up after 90 s, logs why, says so in the row and drops the late answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await seed([{ label: 'Slow' }]);
    let late!: (t: string) => void;
    await render({ transcribe: () => new Promise((r) => (late = r)) });
    click(inRow('Slow', 'recorder.row.transcribe'));
    await act(async () => vi.advanceTimersByTime(89_999));
    expect(rowOf('Slow').textContent).toContain('Transcribing…');
    await act(async () => vi.advanceTimersByTime(1));
    await until(() => !!inRow('Slow', 'recorder.row.transcribe'), 'button back');
    expect(errors).toHaveBeenCalledWith('[Recorder] Transcription failed:', 'Transcription timed out after 90s');
    expect(rowOf('Slow').querySelector('[data-testid="recorder.row.failed"]')?.textContent).toContain('Transcription timed out after 90s');
    await act(async () => late('too late'));
    await act(settle);
    expect((await listRecordings(songId))[0]!.transcription).toBeUndefined();
  });

  it('offers no "Transcribe" without an engine', async () => {
    await seed([{ label: 'Browser take' }]);
    await render({});
    expect(inRow('Browser take', 'recorder.row.transcribe')).toBeNull();
  });
});

describe('copying a transcription', () => {
  it.each([
    ['a granted copy', true, 'Copied to clipboard', 1500],
    ['a refused copy', false, "Couldn't copy — try again", 600],
  ])('%s reads as such for its while, then as "Copy transcription"', async (_, granted, title, ms) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const writeText = vi.fn(async (_t: string) => {
      if (!granted) throw new DOMException('Document is not focused.', 'NotAllowedError');
    });
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await seed([{ label: 'Chorus', transcription: 'hold the last line longer' }]);
    await render({});
    const copy = () => inRow('Chorus', 'recorder.row.copy')!;
    expect(copy().title).toBe('Copy transcription');
    expect(copy().getAttribute('aria-label')).toBe('Copy transcription to clipboard');
    await act(async () => copy().click());
    expect(writeText).toHaveBeenCalledWith('hold the last line longer');
    expect(copy().title).toBe(title);
    await act(async () => vi.advanceTimersByTime(ms - 1));
    expect(copy().title).toBe(title);
    await act(async () => vi.advanceTimersByTime(1));
    expect(copy().title).toBe('Copy transcription');
  });
});

describe('deleting a take', () => {
  it('asks first when the writer wants to be asked; cancel keeps it, Delete removes it for good', async () => {
    await seed([{ label: 'Keep me' }, { label: 'Bridge idea' }]);
    const toast = vi.fn();
    const onDeleted = vi.fn();
    await render({ toast, onDeleted }, 2);
    click(inRow('Bridge idea', 'recorder.row.delete'));
    const dialog = () => host.querySelector('[data-testid="confirm"]');
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Delete recording?');
    expect(dialog()?.querySelector('p')?.textContent).toBe('Delete "Bridge idea"? This cannot be undone.');
    click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Cancel')!);
    expect(dialog()).toBeNull();
    expect(labels()).toEqual(['Bridge idea', 'Keep me']);

    click(inRow('Bridge idea', 'recorder.row.delete'));
    click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Delete')!);
    await until(() => labels().length === 1, 'row gone');
    expect(labels()).toEqual(['Keep me']);
    expect((await listRecordings(songId)).map((r) => r.label)).toEqual(['Keep me']);
    expect(toast).toHaveBeenCalledWith('Recording deleted');
    expect(onDeleted).toHaveBeenCalledTimes(1);
  });

  it('deletes at once without the confirmation, and a nameless take is "this recording" when asked', async () => {
    await seed([{ label: 'Gone' }, { label: '' }]);
    const toast = vi.fn();
    await render({ toast, confirmBeforeDelete: false }, 2);
    click(inRow('Gone', 'recorder.row.delete'));
    expect(host.querySelector('[data-testid="confirm"]')).toBeNull();
    await until(() => labels().length === 1, 'row gone');
    expect(toast).toHaveBeenCalledWith('Recording deleted');

    await render({ toast }, 1);
    click(all('recorder.row.delete')[0]!);
    expect(host.querySelector('[data-testid="confirm"] p')?.textContent).toBe('Delete "this recording"? This cannot be undone.');
  });
});

describe('playback', () => {
  let urls: { made: string[]; released: string[] };
  let played: HTMLMediaElement[];
  beforeEach(() => {
    urls = { made: [], released: [] };
    played = [];
    let k = 0;
    URL.createObjectURL = (() => {
      const u = `blob:take-${++k}`;
      urls.made.push(u);
      return u;
    }) as typeof URL.createObjectURL;
    URL.revokeObjectURL = (u: string) => void urls.released.push(u);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      played.push(this);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  });

  const playButton = (label: string) => inRow(label, 'recorder.row.play')!;

  it('plays one take at a time at the set speed and pitch, releasing each take when it stops sounding', async () => {
    await seed([{ label: 'A' }, { label: 'B' }]);
    const settings = { ...freshDefaults().recording, defaultPlaybackSpeed: 1.5, pitchPreservation: false };
    await render({ settings }, 2);
    click(playButton('A'));
    const a = played[0]!;
    expect(a.playbackRate).toBe(1.5);
    expect(a.defaultPlaybackRate).toBe(1.5);
    expect((a as HTMLMediaElement & { preservesPitch?: boolean }).preservesPitch).toBe(false);
    expect(playButton('A').title).toBe('Pause');

    // Another take: the first is paused and released.
    click(playButton('B'));
    expect(urls.released).toEqual(['blob:take-1']);
    expect(playButton('A').title).toBe('Play');
    expect(playButton('B').title).toBe('Pause');

    // The same take again pauses it.
    click(playButton('B'));
    expect(urls.released).toEqual(['blob:take-1', 'blob:take-2']);
    expect(playButton('B').title).toBe('Play');

    // Played to its end: released, the row shows play again.
    click(playButton('A'));
    act(() => void played[2]!.dispatchEvent(new Event('ended')));
    expect(urls.released).toEqual(['blob:take-1', 'blob:take-2', 'blob:take-3']);
    expect(playButton('A').title).toBe('Play');
  });

  it('stops when its take is deleted and when the list goes (the page changes song)', async () => {
    await seed([{ label: 'A' }, { label: 'B' }]);
    await render({ confirmBeforeDelete: false }, 2);
    click(playButton('A'));
    click(inRow('A', 'recorder.row.delete'));
    expect(urls.released).toEqual(['blob:take-1']);
    await until(() => labels().length === 1, 'row gone');
    click(playButton('B'));
    act(() => root.render(<></>));
    expect(urls.released).toEqual(['blob:take-1', 'blob:take-2']);
  });
});

describe('importing audio files', () => {
  /** Decodes what a browser would: WAV by its header; anything else fails as the engine does. */
  class Decoder {
    async decodeAudioData(data: ArrayBuffer) {
      const v = new DataView(data);
      if (data.byteLength < 44 || String.fromCharCode(...new Uint8Array(data, 0, 4)) !== 'RIFF') throw new DOMException('Unable to decode audio data', 'EncodingError');
      return { duration: v.getUint32(40, true) / v.getUint32(28, true) };
    }
  }

  it('keeps each chosen file as a take of its own type, named without its extension, with the decoded length or 0', async () => {
    vi.stubGlobal('OfflineAudioContext', Decoder);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const wav = new Uint8Array(await encodeMonoWav(new Float32Array(8000 * 5 + 4100), 8000).arrayBuffer()); // 5.51 s
    const files = [
      new NodeFile([wav], 'verse idea.final.wav', { type: 'audio/wav' }),
      new NodeFile([new Uint8Array([1, 2, 3, 4])], 'phone memo.m4a', { type: 'audio/mp4' }),
    ];
    const transcribed: string[] = [];
    await render({
      transcribe: async (b) => {
        transcribed.push(b.type);
        return 'la la';
      },
    }, 0);
    const input = host.querySelector<HTMLInputElement>('[data-testid="recorder.import.input"]')!;
    expect(input.accept).toBe('.wav,.mp3,.m4a,.flac,.ogg,.webm');
    expect(input.multiple).toBe(true);
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    // Auto-transcription goes through the rows, as for a recorded take.
    await until(() => all('recorder.row.transcript').length === 2 && !host.querySelector<HTMLButtonElement>('[data-testid="recorder.import"]')!.disabled, 'both in and transcribed');
    expect(transcribed.sort()).toEqual(['audio/mp4', 'audio/wav']);

    const stored = (await listRecordings(songId)).sort((x, y) => x.id.localeCompare(y.id));
    expect(stored.map((r) => [r.label, r.duration, r.blob.type, r.blob.size])).toEqual([
      ['verse idea.final', 6, 'audio/wav', wav.length],
      ['phone memo', 0, 'audio/mp4', 4],
    ]);
    // Bulk ids: "rec_{ms}_{counter}", distinct within one millisecond.
    expect(stored.every((r) => /^rec_\d+_\d+$/.test(r.id))).toBe(true);
    expect(new Set(stored.map((r) => r.id)).size).toBe(2);
    expect(new Uint8Array(await stored[0]!.blob.arrayBuffer())).toEqual(wav);
  });

  it.each([
    ['take.wav', 'take'],
    ['a.b.flac', 'a.b'],
    ['no extension', 'no extension'],
    ['.ogg', '.ogg'],
  ])('labels %s as %s', (name, label) => expect(labelFromFileName(name)).toBe(label));
});
