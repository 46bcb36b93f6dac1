// Storage-provider tokens belong to the account that connected them. Signing
// out removes them and raises a per-account counter, held in memory, that a
// token store reads when it is made: a connection still in flight at sign-out
// then finds the counter moved and stores nothing.
import { storageKeys, storageRemove } from '../platform/storage';

const revocations = new Map<string, number>();

export function cloudTokenRevocations(accountId: string): number {
  return revocations.get(accountId) ?? 0;
}

export function cloudTokenKeys(accountId: string): string[] {
  return storageKeys('local').filter((k) => k.startsWith('sp_oauth_') && k.endsWith(`:${accountId}`));
}

export function revokeCloudTokens(accountId: string): void {
  revocations.set(accountId, cloudTokenRevocations(accountId) + 1);
  for (const k of cloudTokenKeys(accountId)) storageRemove(k);
}
