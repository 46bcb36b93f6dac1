import { afterEach, describe, expect, it, vi } from 'vitest';
import superjson from 'superjson';
import { createServiceClient, setUpgradeRequiredHandler } from '../account/serviceClient';
import {
  INITIAL_UPDATE_STATE,
  UpdateStore,
  transition,
  type DownloadEvent,
  type ReleaseHandle,
  type UpdateEvent,
  type UpdateState,
  type UpdaterBackend,
} from './updateStore';
import { startUpdates } from './hostUpdater';

const release = (version: string, extra: Partial<ReleaseHandle> = {}): ReleaseHandle => ({
  version,
  body: 'Notes',
  required: false,
  manualDownloadUrl: null,
  ...extra,
});
const offer = (version: string, required = false) => ({ version, body: 'Notes', required, manualDownloadUrl: null });
const at = (s: Partial<UpdateState>): UpdateState => ({ ...INITIAL_UPDATE_STATE, ...s });

describe('transition', () => {
  const available = at({ checkState: 'available', update: offer('0.2.0') });
  const downloading = at({ checkState: 'available', update: offer('0.2.0'), installState: 'downloading', downloadedBytes: 10, totalBytes: 100 });
  const cases: [string, UpdateState, UpdateEvent, Partial<UpdateState> | 'unchanged'][] = [
    ['a check starts and clears the last error', at({ checkState: 'error', checkError: 'x' }), { type: 'checkStarted' }, { checkState: 'checking', checkError: null }],
    ['no release: up to date, nothing offered', at({ checkState: 'checking', update: offer('0.2.0') }), { type: 'checkNone' }, { checkState: 'up-to-date', update: null }],
    ['a release is offered', at({ checkState: 'checking' }), { type: 'checkFound', release: release('0.2.0') }, { checkState: 'available', update: offer('0.2.0') }],
    ['a required release', at({ checkState: 'checking' }), { type: 'checkFound', release: release('0.2.0', { required: true }) }, { checkState: 'available', update: offer('0.2.0', true) }],
    ['an unsupported version makes any later offer required', at({ upgradeRequired: true }), { type: 'checkFound', release: release('0.2.0') }, { checkState: 'available', update: offer('0.2.0', true) }],
    ['a failed check keeps its message', at({ checkState: 'checking' }), { type: 'checkFailed', message: 'offline' }, { checkState: 'error', checkError: 'offline' }],
    ['a check during a download changes nothing', downloading, { type: 'checkStarted' }, 'unchanged'],
    ['a result arriving during a download changes nothing', downloading, { type: 'checkNone' }, 'unchanged'],
    ['installing resets the counters', at({ ...available, downloadedBytes: 5, totalBytes: 9 }), { type: 'installStarted' }, { installState: 'downloading', downloadedBytes: 0, totalBytes: null }],
    ['nothing to install without an offer', at({}), { type: 'installStarted' }, 'unchanged'],
    ['a second install while one runs', downloading, { type: 'installStarted' }, 'unchanged'],
    ['retry after a failure', at({ ...available, installState: 'error', installError: 'x' }), { type: 'installStarted' }, { installState: 'downloading', installError: null }],
    ['Started sets the size', downloading, { type: 'download', download: { event: 'Started', contentLength: 500 } }, { totalBytes: 500 }],
    ['Started without a size', downloading, { type: 'download', download: { event: 'Started', contentLength: null } }, { totalBytes: null }],
    ['Progress adds its chunk', downloading, { type: 'download', download: { event: 'Progress', chunkLength: 32 } }, { downloadedBytes: 42 }],
    ['Finished moves to installing', downloading, { type: 'download', download: { event: 'Finished' } }, { installState: 'installing' }],
    ['a late event after a failure is ignored', at({ ...available, installState: 'error' }), { type: 'download', download: { event: 'Progress', chunkLength: 1 } }, 'unchanged'],
    ['an install failure keeps its message', downloading, { type: 'installFailed', message: 'bad signature' }, { installState: 'error', installError: 'bad signature' }],
    ['the service refuses this version: the offer becomes required', available, { type: 'unsupported' }, { upgradeRequired: true, update: offer('0.2.0', true) }],
    ['refused without an offer', at({}), { type: 'unsupported' }, { upgradeRequired: true, update: null }],
    ['refused again: nothing more', at({ upgradeRequired: true }), { type: 'unsupported' }, 'unchanged'],
    ['Later remembers this version', available, { type: 'later' }, { laterVersion: '0.2.0' }],
    ['a required release cannot be put off', at({ update: offer('0.2.0', true) }), { type: 'later' }, 'unchanged'],
  ];
  it.each(cases)('%s', (_name, from, event, expected) => {
    const next = transition(from, event);
    if (expected === 'unchanged') expect(next).toBe(from);
    else expect(next).toEqual({ ...from, ...expected });
  });
});

function fakeBackend() {
  const calls: string[] = [];
  let answerCheck: (r: ReleaseHandle | null) => void = () => {};
  let failCheck: (e: unknown) => void = () => {};
  let emit: (e: DownloadEvent) => void = () => {};
  let finishInstall: (error?: string) => void = () => {};
  const backend: UpdaterBackend = {
    check: vi.fn(
      () =>
        new Promise<ReleaseHandle | null>((resolve, reject) => {
          calls.push('check');
          answerCheck = resolve;
          failCheck = reject;
        }),
    ),
    downloadAndInstall: vi.fn(
      (version: string, onEvent: (e: DownloadEvent) => void) =>
        new Promise<void>((resolve, reject) => {
          calls.push(`install ${version}`);
          emit = onEvent;
          finishInstall = (error) => (error ? reject(new Error(error)) : resolve());
        }),
    ),
    restart: vi.fn(async () => {
      calls.push('restart');
    }),
    openUrl: vi.fn(async (url: string) => {
      calls.push(`open ${url}`);
      return true;
    }),
  };
  return {
    backend,
    calls,
    answer: (r: ReleaseHandle | null) => answerCheck(r),
    fail: (e: unknown) => failCheck(e),
    emit: (e: DownloadEvent) => emit(e),
    finish: (error?: string) => finishInstall(error),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('UpdateStore', () => {
  afterEach(() => setUpgradeRequiredHandler(null));

  it('joins a check in flight, and one started during an install returns without touching the store', async () => {
    const f = fakeBackend();
    const store = new UpdateStore(f.backend, () => 'http://svc/download');
    const seen: UpdateState[] = [];
    store.subscribe(() => seen.push(store.getState()));
    const first = store.check();
    expect(store.check()).toBe(first);
    f.answer(release('0.2.0'));
    await first;
    expect(f.calls).toEqual(['check']);
    expect(seen.map((s) => s.checkState)).toEqual(['checking', 'available']);

    void store.install();
    const before = store.getState();
    await store.check();
    expect(store.getState()).toBe(before);
    expect(f.calls).toEqual(['check', 'install 0.2.0']);
  });

  it('installs with progress, then restarts; a failure can be retried', async () => {
    const f = fakeBackend();
    const store = new UpdateStore(f.backend, () => 'http://svc/download');
    const checked = store.check();
    f.answer(release('0.2.0'));
    await checked;

    let installing = store.install();
    await settle();
    f.emit({ event: 'Started', contentLength: 1000 });
    f.emit({ event: 'Progress', chunkLength: 400 });
    expect(store.getState()).toMatchObject({ installState: 'downloading', downloadedBytes: 400, totalBytes: 1000 });
    f.finish('Signature verification failed: the package does not match its signature');
    await installing;
    expect(store.getState()).toMatchObject({
      installState: 'error',
      installError: 'Signature verification failed: the package does not match its signature',
    });
    expect(f.calls).not.toContain('restart');

    installing = store.install();
    await settle();
    expect(store.getState()).toMatchObject({ installState: 'downloading', downloadedBytes: 0, installError: null });
    f.emit({ event: 'Started', contentLength: null });
    f.emit({ event: 'Progress', chunkLength: 7 });
    f.emit({ event: 'Finished' });
    expect(store.getState().installState).toBe('installing');
    f.finish();
    await installing;
    expect(f.calls.slice(-2)).toEqual(['install 0.2.0', 'restart']);
  });

  it('a failed restart after a good install is an install error, not silence', async () => {
    const f = fakeBackend();
    (f.backend.restart as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('Failed to restart: No such file or directory'));
    const store = new UpdateStore(f.backend, () => 'http://svc/download');
    const checked = store.check();
    f.answer(release('0.2.0'));
    await checked;
    const installing = store.install();
    await settle();
    f.finish();
    await installing;
    expect(store.getState()).toMatchObject({ installState: 'error', installError: 'Failed to restart: No such file or directory' });
  });

  it('a failed check keeps the error text; Later hides only that version', async () => {
    const f = fakeBackend();
    const store = new UpdateStore(f.backend, () => 'http://svc/download');
    let c = store.check();
    f.fail(new Error('HTTP request failed: Could not connect to server'));
    await c;
    expect(store.getState()).toMatchObject({ checkState: 'error', checkError: 'HTTP request failed: Could not connect to server' });

    c = store.check();
    f.answer(release('0.2.0'));
    await c;
    store.later();
    expect(store.getState().laterVersion).toBe('0.2.0');
    c = store.check();
    f.answer(release('0.3.0'));
    await c;
    expect(store.getState().update?.version).toBe('0.3.0');
    expect(store.getState().laterVersion).toBe('0.2.0');
  });

  it('the service answering PRECONDITION_REQUIRED turns the offered update into a required one and checks again', async () => {
    const f = fakeBackend();
    const store = new UpdateStore(f.backend, () => 'http://127.0.0.1:3000/download');
    startUpdates(store);
    const c = store.check();
    f.answer(release('0.2.0'));
    await c;
    expect(store.getState().update?.required).toBe(false);

    const refusing = async () =>
      new Response(
        JSON.stringify([{ error: superjson.serialize({ code: -32001, message: 'This app version is no longer supported.', data: { code: 'PRECONDITION_REQUIRED' } }) }]),
        { status: 428, headers: { 'content-type': 'application/json' } },
      );
    const client = createServiceClient({ url: 'http://svc/api/trpc', fetch: refusing as unknown as typeof fetch });
    await expect(client.user.getProfile.query()).rejects.toThrow('This app version is no longer supported.');
    expect(store.getState()).toMatchObject({ upgradeRequired: true, checkState: 'checking', update: offer('0.2.0', true) });
    // The second refusal changes nothing and starts no further check.
    await expect(client.user.getProfile.query()).rejects.toThrow();
    expect(f.calls).toEqual(['check', 'check']);
    f.answer(release('0.2.0'));
    await settle();
    expect(store.getState().update).toEqual(offer('0.2.0', true));

    await store.openDownloadPage();
    expect(f.calls).toContain('open http://127.0.0.1:3000/download');
  });
});
