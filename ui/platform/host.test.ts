import { afterEach, describe, expect, it, vi } from 'vitest';
import { hostErrorText, invoke, isDesktopHost, listen, NOT_IN_DESKTOP_HOST, type SongloftHost } from './host';

/** A host double that behaves like the real one: an event table and a command handler. */
function installHost(handle: (name: string, args: object) => Promise<unknown>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const unlistenCalls = vi.fn();
  const host: SongloftHost = {
    invoke: vi.fn(handle),
    listen: vi.fn((event: string, callback: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(callback);
      return () => {
        unlistenCalls(event);
        set.delete(callback);
      };
    }),
  };
  window.songloftHost = host;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  return { host, emit, unlistenCalls };
}

afterEach(() => {
  delete window.songloftHost;
});

describe('outside the desktop host', () => {
  it('is detected, refuses commands with a clear error and makes listening a no-op', async () => {
    expect(isDesktopHost()).toBe(false);

    const failure = await invoke('client_platform').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(NOT_IN_DESKTOP_HOST);
    expect(NOT_IN_DESKTOP_HOST).toBe('Not running inside the desktop host');

    const callback = vi.fn();
    const unlisten = listen('transcription-event', callback);
    expect(() => {
      unlisten();
      unlisten();
    }).not.toThrow();
    expect(callback).not.toHaveBeenCalled();
  });
});

describe('inside the desktop host', () => {
  it('is detected when the host appears after this module was loaded', () => {
    expect(isDesktopHost()).toBe(false);
    installHost(async () => null);
    expect(isDesktopHost()).toBe(true);
  });

  it('forwards the command name and arguments and resolves with the result', async () => {
    const { host } = installHost(async (name) => (name === 'client_platform' ? 'linux-x86_64' : null));

    await expect(invoke<string>('client_platform')).resolves.toBe('linux-x86_64');
    expect(host.invoke).toHaveBeenLastCalledWith('client_platform', {});

    const args = { modelName: 'tiny.en' };
    await expect(invoke('download_whisper_model', args)).resolves.toBeNull();
    expect(host.invoke).toHaveBeenLastCalledWith('download_whisper_model', args);
    expect(host.invoke).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a rejected string', () => Promise.reject('Provided model path does not exist: /m/ggml-x.bin'), 'Provided model path does not exist: /m/ggml-x.bin'],
    ['a string thrown synchronously', () => { throw 'State mutex poisoned'; }, 'State mutex poisoned'],
    ['an empty string', () => Promise.reject(''), ''],
    ['a non-string value', () => Promise.reject({ code: 7 }), '{"code":7}'],
  ])('turns %s into an Error carrying exactly that text', async (_label, handle, text) => {
    installHost(handle as () => Promise<unknown>);
    const failure = await invoke('whisper_start').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
    expect(hostErrorText(failure)).toBe(text);
  });

  it('passes an Error from the host through unchanged', async () => {
    const original = new Error('bridge closed');
    installHost(() => Promise.reject(original));
    await expect(invoke('whisper_stop')).rejects.toBe(original);
  });

  it('delivers event payloads until unlistened, and unlistens at the host only once', () => {
    const { host, emit, unlistenCalls } = installHost(async () => null);
    const received: Array<{ percent: number }> = [];

    const unlisten = listen<{ percent: number }>('download-progress', (p) => received.push(p));
    expect(host.listen).toHaveBeenCalledWith('download-progress', expect.any(Function));

    emit('download-progress', { percent: 10 });
    emit('transcription-event', { kind: 'partial' });
    emit('download-progress', { percent: 20 });
    unlisten();
    unlisten();
    emit('download-progress', { percent: 30 });

    expect(received).toEqual([{ percent: 10 }, { percent: 20 }]);
    expect(unlistenCalls).toHaveBeenCalledTimes(1);
  });
});

describe('hostErrorText', () => {
  it.each([
    ['Failed to enumerate audio devices: busy', 'Failed to enumerate audio devices: busy'],
    [new Error('Cannot resolve app data dir: no home'), 'Cannot resolve app data dir: no home'],
    [null, 'null'],
    [undefined, 'undefined'],
    [42, '42'],
  ])('recovers the text of %o', (value, text) => {
    expect(hostErrorText(value)).toBe(text);
  });
});
