import 'fake-indexeddb/auto';
import { StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { AccountSyncGate } from './AccountSyncGate';
import { setPreparationServices } from './preparation';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setPreparationServices(null);
  setLockManagerForTests(undefined);
  document.body.innerHTML = '';
});

describe('AccountSyncGate', () => {
  it('survives a double mount, renders the workspace once ready, and shows who closed the data elsewhere', async () => {
    const locks = new MemoryLockManager();
    setLockManagerForTests(locks);
    setPreparationServices({
      sessionInfo: async () => ({ userId: 'gate-user', signedInAt: Date.now() - 3600_000, serverNow: Date.now() }),
      classify: async (_t, ids) => ({ owned: [], foreign: [], unknown: ids }),
      createEngine: () => null,
    });
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <StrictMode>
          <AccountSyncGate accountId="gate-user">{(h) => <p data-testid="ws">workspace of {h.accountId}</p>}</AccountSyncGate>
        </StrictMode>,
      ),
    );
    expect(host.textContent).toBe('Loading…');
    await vi.waitFor(() => expect(host.querySelector('[data-testid="ws"]')?.textContent).toBe('workspace of gate-user'));
    // The preparation survived the remount: its database is open and its shared lock held.
    await new Promise((r) => setTimeout(r, 20));
    expect(locks.snapshot()['songloft-sync:gate-user']).toBe('shared');

    // Another window deletes the account's database.
    const Dexie = (await import('dexie')).default;
    await act(async () => {
      await Dexie.delete('songloft-sync:gate-user');
    });
    await vi.waitFor(() => expect(host.textContent).toContain('Local data cleared'));
    expect(host.textContent).toContain("This account's local data was cleared by another Songloft Zez window.");
    act(() => root.unmount());
  });
});
