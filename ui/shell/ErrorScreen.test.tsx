// The workspace's error boundary sits inside the account gate: it must show
// ordinary render errors itself but leave a closed database to the gate,
// which knows the account's data went away and says so.
import 'fake-indexeddb/auto';
import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountSyncGate } from '../account/AccountSyncGate';
import { setPreparationServices } from '../account/preparation';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { RenderErrorBoundary } from './ErrorScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setPreparationServices(null);
  setLockManagerForTests(undefined);
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

let failWith: Error | null = null;
function View() {
  const [, rerender] = useState(0);
  if (failWith) throw failWith;
  return (
    <button type="button" data-testid="view" onClick={() => rerender((n) => n + 1)}>
      fine
    </button>
  );
}

describe('the render error boundary inside the gate', () => {
  it.each([
    ['an ordinary error is shown with a way out', Object.assign(new Error('Cannot read properties of undefined'), { name: 'TypeError' }), 'Cannot read properties of undefined'],
    ['a closed database goes on to the gate', Object.assign(new Error('Database has been closed'), { name: 'DatabaseClosedError' }), 'Local data unavailable'],
  ])('%s', async (_name, error, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setLockManagerForTests(new MemoryLockManager());
    setPreparationServices({
      sessionInfo: async () => null,
      classify: async (_t, ids) => ({ owned: [], foreign: [], unknown: ids }),
      createEngine: () => null,
    });
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const signOut = vi.fn();
    failWith = null;
    await act(async () =>
      root.render(
        <AccountSyncGate accountId={`boundary-${crypto.randomUUID()}`}>
          {(handle) => (
            <RenderErrorBoundary onSignOut={async () => signOut(handle.accountId)}>
              <View />
            </RenderErrorBoundary>
          )}
        </AccountSyncGate>,
      ),
    );
    await vi.waitFor(() => expect(host.querySelector('[data-testid="view"]')).not.toBeNull());
    failWith = error;
    act(() => host.querySelector<HTMLButtonElement>('[data-testid="view"]')!.click());
    await vi.waitFor(() => expect(host.textContent).toContain(shown));
    const ownScreen = host.querySelector('[data-testid="shell.error"]') !== null;
    expect(ownScreen).toBe(error.name !== 'DatabaseClosedError');
    act(() => root.unmount());
  });
});
