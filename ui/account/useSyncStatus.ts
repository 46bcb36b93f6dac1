// Whether the song engine is waiting for the service: the status line says
// "saved on this device" instead of promising a sync that is not happening.
import { useSyncExternalStore } from 'react';
import type { SyncEngine } from './syncEngine';

const noSubscription = () => () => {};

export function useSyncWaiting(engine: SyncEngine | null): boolean {
  return useSyncExternalStore(engine?.onStatus ?? noSubscription, () => engine?.getStatus().waiting ?? false);
}
