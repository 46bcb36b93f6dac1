// The window's close in the host with the workspace's retention wiring: once
// the close is decided, the takes must be settled before the host is told to
// close, or the window goes while the deletion is still in flight.
import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PreparedAccount } from '../account/preparation';
import { setPreparationServices } from '../account/preparation';
import { setLockManagerForTests } from '../platform/locks';
import { useSessionRetention } from '../speech/sessionRetention';
import { signedIn, song, take, takesOf } from '../speech/sessionRetention.fixture';
import { useWindowCloseGuard } from './windowClose';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setPreparationServices(null);
  setLockManagerForTests(undefined);
  delete window.songloftHost;
});

describe('closing the window in the host', () => {
  /** The workspace's close wiring: the retention hook handed to the close guard. */
  function CloseWiring({ prepared, keep }: { prepared: PreparedAccount; keep: boolean }) {
    const endOfSession = useSessionRetention(prepared, keep);
    useWindowCloseGuard(() => false, async () => {}, endOfSession);
    return null;
  }

  async function hostWindow() {
    const calls: string[] = [];
    const listeners = new Map<string, (p: unknown) => void>();
    let takesWhenClosed: Record<string, number> | null = null;
    let watch: string[] = [];
    window.songloftHost = {
      invoke: async (name) => {
        calls.push(name);
        if (name === 'window.close') takesWhenClosed = await takesOf(watch);
        return null;
      },
      listen: (event, cb) => {
        listeners.set(event, cb);
        return () => listeners.delete(event);
      },
    };
    return {
      calls,
      watch: (ids: string[]) => (watch = ids),
      requestClose: () => listeners.get('close-requested')!({}),
      takesWhenClosed: () => takesWhenClosed,
    };
  }

  it.each([
    { name: 'off: every take of the account goes', keep: false, flipped: false, left: 0 },
    { name: 'on: every take stays', keep: true, flipped: false, left: 1 },
    { name: 'turned off just before the close: they go all the same', keep: true, flipped: true, left: 0 },
  ])('$name, a song added while open included, before the window goes', async ({ keep, flipped, left }) => {
    const a = await signedIn();
    const host = await hostWindow();
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(CloseWiring, { prepared: a.prepared, keep })));
    // A song made while the window is open is followed without a query at close.
    const later = `song_${crypto.randomUUID()}`;
    await a.prepared.account.songs.put(song(later), 'local');
    await take(later);
    await new Promise((r) => setTimeout(r, 50));
    host.watch([...a.mine, later, ...a.foreign]);
    if (flipped) act(() => root.render(createElement(CloseWiring, { prepared: a.prepared, keep: false })));
    host.requestClose();
    await vi.waitFor(() => expect(host.calls).toContain('window.close'));
    expect(host.takesWhenClosed()).toEqual({
      [a.mine[0]!]: left * 2,
      [a.mine[1]!]: left,
      [later]: left,
      ...Object.fromEntries(a.foreign.map((id) => [id, 1])),
    });
    act(() => root.unmount());
    await a.gate.signOut();
  });
});
