// A take's transcription saved to the word bank from the Voice Recorder's rows
// shows up in the Bank tab beside them, against the real service. The lost
// answer is injected on the wire: the service stores the entry, the client
// hears a network failure.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecordingRecord } from '../account/recordings';
import { createServiceClient, setServiceClient, setToken, type ServiceClient } from '../account/serviceClient';
import { startService, type RunningService } from '../account/testing/serviceProcess';
import { freshDefaults } from '../settings/preferences';
import { RecordingRows } from '../speech/RecordingRows';
import { BankPanel } from '../words/BankPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let svc: RunningService;
let client: ServiceClient;
let songId: string;
const wire = { loseCreateAnswer: false, listRequests: 0 };

beforeAll(async () => {
  svc = await startService();
  const url = `${svc.url}/api/trpc`;
  client = createServiceClient({ url });
  // What the page uses: the same service, with a wire that can drop one answer.
  setServiceClient(
    createServiceClient({
      url,
      fetch: async (input, init) => {
        const target = String(input);
        if (target.includes('wordbank.list')) wire.listRequests++;
        const res = await fetch(input, init);
        if (target.includes('wordbank.create') && wire.loseCreateAnswer) {
          wire.loseCreateAnswer = false;
          throw new TypeError('fetch failed');
        }
        return res;
      },
    }),
  );
  await svc.register('rows@example.test', 'a good long password');
  setToken((await client.auth.login.mutate({ email: 'rows@example.test', password: 'a good long password' })).token);
  songId = `song_${crypto.randomUUID()}`;
  await client.song.create.mutate({ id: songId, title: 'Harbour Lights', lyrics: '' });
}, 60_000);

afterAll(async () => {
  setServiceClient(null);
  setToken(null);
  await svc?.close();
});

let root: Root;
let host: HTMLDivElement;
let toast: ReturnType<typeof vi.fn<(message: string) => void>>;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  toast = vi.fn<(message: string) => void>();
  wire.listRequests = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

const take = (label: string, transcription: string, forSong = songId): RecordingRecord => ({
  id: `rec_${Date.now()}`,
  songId: forSong,
  label,
  blob: new Blob([new Uint8Array(4)], { type: 'audio/wav' }),
  duration: 4,
  createdAt: new Date().toISOString(),
  transcription,
});

async function until(check: () => boolean, what: string, ms = 10_000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`gave up waiting: ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
}

/** The rows of one song and the Bank tab, sharing the workspace's query cache. */
async function render(row: RecordingRecord, forSong = songId) {
  const queries = new QueryClient();
  act(() =>
    root.render(
      <QueryClientProvider client={queries}>
        <RecordingRows
          songId={forSong}
          recordings={[row]}
          removeRecording={async () => {}}
          updateTranscription={async () => {}}
          settings={freshDefaults().recording}
          renderConfirm={() => null}
          toast={toast}
        />
        <BankPanel onInsert={() => {}} />
      </QueryClientProvider>,
    ),
  );
  await until(() => !host.textContent!.includes('Loading…'), 'bank loaded');
}

const bankButton = () => host.querySelector<HTMLButtonElement>('[data-testid="recorder.row.wordbank"]')!;
const inBank = (word: string) => [...host.querySelectorAll('[data-testid="words.bank.entry"] button')].find((b) => b.getAttribute('aria-label') === `Insert transcription: ${word}`) ?? null;
const held = async (word: string) => (await client.wordbank.list.query({ search: word })).filter((e) => e.word === word);

describe('Save to Word Bank', () => {
  it('stores the label (cut to 200) with the transcription (cut to 2000) linked to the song, and the Bank tab shows it', async () => {
    const label = `Night ferry ${'la'.repeat(120)}`;
    const words = 'salt on the window '.repeat(120);
    await render(take(label, words));
    expect(bankButton().title).toBe('Save to Word Bank');
    expect(bankButton().getAttribute('aria-label')).toBe('Save transcription to Word Bank');
    act(() => bankButton().click());
    await until(() => bankButton().title === 'Saved to Word Bank', 'saved mark');
    await until(() => !!inBank(label.slice(0, 200)), 'entry in the Bank tab');
    const [entry, ...more] = await held(label.slice(0, 200));
    expect(more).toEqual([]);
    expect(entry).toMatchObject({ notes: words.slice(0, 2000), source: { kind: 'recording' }, linkedSongId: songId });
    expect(toast).not.toHaveBeenCalled();
    // The mark is a moment, not a state.
    await until(() => bankButton().title === 'Save to Word Bank', 'mark gone', 3000);
  });

  it('counts a save whose answer was lost as saved when the service holds it: no error, the Bank tab refreshes, nothing twice', async () => {
    await render(take('Lost answer', 'hold the last line longer'));
    const before = wire.listRequests;
    wire.loseCreateAnswer = true;
    act(() => bankButton().click());
    await until(() => bankButton().title === 'Saved to Word Bank', 'saved mark');
    await until(() => !!inBank('Lost answer'), 'entry in the Bank tab');
    expect(wire.loseCreateAnswer).toBe(false);
    expect(wire.listRequests).toBeGreaterThan(before);
    expect(toast).not.toHaveBeenCalled();
    expect(await held('Lost answer')).toHaveLength(1);
  });

  it('says "Couldn\'t save to Word Bank" when the service refuses, and still reloads the Bank tab', async () => {
    // A song the service has never heard of: it refuses the link.
    await render(take('Orphan', 'words of a song never synced', 'song_unknown'), 'song_unknown');
    const before = wire.listRequests;
    act(() => bankButton().click());
    await until(() => toast.mock.calls.length > 0, 'toast');
    expect(toast).toHaveBeenCalledWith("Couldn't save to Word Bank");
    expect(bankButton().title).toBe('Save to Word Bank');
    await until(() => wire.listRequests > before, 'bank reloaded');
    expect(inBank('Orphan')).toBeNull();
  });

  it('says so when the service cannot be reached, and does not claim a save', async () => {
    await render(take('Offline', 'no one listening'));
    await svc.stop();
    try {
      act(() => bankButton().click());
      await until(() => toast.mock.calls.length > 0, 'toast');
      expect(toast).toHaveBeenCalledWith("Couldn't save to Word Bank");
      expect(bankButton().title).toBe('Save to Word Bank');
    } finally {
      await svc.start();
    }
    expect(await held('Offline')).toEqual([]);
  }, 30_000);
});
