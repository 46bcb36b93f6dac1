// OAuth tokens per provider and account, in local storage. A connection can
// finish after its account signed out (the pop-up was still open); the
// revocation counter read when the store was made lets such a late write be
// refused, so nothing of the old account's drive lands on this machine again.
import { cloudTokenRevocations } from '../account/cloudTokens';
import { accountScopedKey, storageGet, storageRemove, storageSet } from '../platform/storage';

export interface TokenRecord {
  accessToken: string;
  refreshToken?: string;
  /** ISO-8601. */
  expiresAt?: string;
  provider: string;
}

export const TOKEN_KEY_BASE = (provider: string) => `sp_oauth_${provider}`;

export interface TokenStore {
  readonly accountId: string;
  get(provider: string): TokenRecord | null;
  /** False when the account signed out since the store was made: nothing was written. */
  set(provider: string, record: TokenRecord): boolean;
  delete(provider: string): void;
}

function parse(text: string | null, provider: string): TokenRecord | null {
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as Partial<TokenRecord> | null;
    if (!v || typeof v !== 'object' || typeof v.accessToken !== 'string' || v.accessToken === '') return null;
    return {
      accessToken: v.accessToken,
      refreshToken: typeof v.refreshToken === 'string' && v.refreshToken !== '' ? v.refreshToken : undefined,
      expiresAt: typeof v.expiresAt === 'string' ? v.expiresAt : undefined,
      provider: typeof v.provider === 'string' ? v.provider : provider,
    };
  } catch {
    return null;
  }
}

type TokenListener = (provider: string, present: boolean) => void;
const listeners = new Map<string, Set<TokenListener>>();

function announce(accountId: string, provider: string, present: boolean): void {
  for (const l of listeners.get(accountId) ?? []) l(provider, present);
}

/**
 * Calls `listener` whenever a token of the account is stored or dropped, by
 * any store in this window or by another window of the same origin. The
 * settings rows and the backups each hold their own store, so without this a
 * backup that dropped a refused token left the rows saying "Connected".
 */
export function onTokenChange(accountId: string, listener: TokenListener): () => void {
  let set = listeners.get(accountId);
  if (!set) listeners.set(accountId, (set = new Set()));
  set.add(listener);
  const suffix = `:${accountId}`;
  // Other windows' writes arrive as storage events (a window never gets its own).
  const fromOtherWindow = (e: StorageEvent) => {
    if (e.key === null || !e.key.startsWith('sp_oauth_') || !e.key.endsWith(suffix)) return;
    const provider = e.key.slice('sp_oauth_'.length, -suffix.length);
    listener(provider, parse(e.newValue, provider) !== null);
  };
  window.addEventListener('storage', fromOtherWindow);
  return () => {
    set.delete(listener);
    if (set.size === 0) listeners.delete(accountId);
    window.removeEventListener('storage', fromOtherWindow);
  };
}

export function createTokenStore(accountId: string): TokenStore {
  const revokedAtCreation = cloudTokenRevocations(accountId);
  const key = (provider: string) => accountScopedKey(TOKEN_KEY_BASE(provider), accountId);
  return {
    accountId,
    get: (provider) => parse(storageGet(key(provider)), provider),
    set: (provider, record) => {
      if (cloudTokenRevocations(accountId) !== revokedAtCreation) return false;
      storageSet(key(provider), JSON.stringify(record));
      announce(accountId, provider, parse(JSON.stringify(record), provider) !== null);
      return true;
    },
    delete: (provider) => {
      storageRemove(key(provider));
      announce(accountId, provider, false);
    },
  };
}
