// The signed-in session: token, user and expiry, kept in persistent storage
// when the user asked to be remembered and in per-window session storage
// otherwise, so that an unremembered sign-in ends with the application.
import { storageGet, storageRemove, storageSet, type StorageArea } from '../platform/storage';
import { setToken } from './token';

export const AUTH_KEY = 'sp_auth';
export const REMEMBER_ME_KEY = 'sp_remember_me';
export const SESSION_LIFETIME_MS = 720 * 60 * 60 * 1000;

export interface SessionUser {
  id: string;
  email?: string;
  [key: string]: unknown;
}

export interface StoredSession {
  token: string;
  user: SessionUser;
  expiresAt: number;
}

function parseRecord(text: string | null): StoredSession | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.token !== 'string' || v.token === '') return null;
  if (typeof v.expiresAt !== 'number' || Number.isNaN(v.expiresAt)) return null;
  const user = v.user as Record<string, unknown> | undefined;
  if (typeof user !== 'object' || user === null || typeof user.id !== 'string' || user.id === '') return null;
  return { token: v.token, user: user as SessionUser, expiresAt: v.expiresAt };
}

let current: StoredSession | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const l of [...listeners]) l();
}

export function subscribeSession(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A missing or unreadable choice counts as on. */
export function readRememberMe(): boolean {
  return storageGet(REMEMBER_ME_KEY) !== 'false';
}

function areaFor(remember: boolean): { keep: StorageArea; drop: StorageArea } {
  return remember ? { keep: 'local', drop: 'session' } : { keep: 'session', drop: 'local' };
}

function store(session: StoredSession, remember: boolean): void {
  const { keep, drop } = areaFor(remember);
  storageSet(AUTH_KEY, JSON.stringify(session), keep);
  storageRemove(AUTH_KEY, drop);
}

/**
 * Reads the stored session at start-up: per-session storage first, then
 * persistent. An expired record is deleted from both and ignored.
 */
export function loadStoredSession(now = Date.now()): StoredSession | null {
  let found: StoredSession | null = null;
  for (const area of ['session', 'local'] as const) {
    const record = parseRecord(storageGet(AUTH_KEY, area));
    if (record) {
      found = record;
      break;
    }
  }
  if (found && now >= found.expiresAt) {
    storageRemove(AUTH_KEY, 'session');
    storageRemove(AUTH_KEY, 'local');
    found = null;
  }
  current = found;
  setToken(found?.token ?? null);
  notify();
  return found;
}

export function signIn(token: string, user: SessionUser, rememberMe: boolean, now = Date.now()): StoredSession {
  const session: StoredSession = { token, user, expiresAt: now + SESSION_LIFETIME_MS };
  store(session, rememberMe);
  storageSet(REMEMBER_ME_KEY, rememberMe ? 'true' : 'false');
  current = session;
  setToken(token);
  notify();
  return session;
}

/** Forgets the session everywhere; the caller empties the query cache. */
export function signOutSession(): void {
  storageRemove(AUTH_KEY, 'session');
  storageRemove(AUTH_KEY, 'local');
  current = null;
  setToken(null);
  notify();
}

export function setRememberMe(remember: boolean): void {
  storageSet(REMEMBER_ME_KEY, remember ? 'true' : 'false');
  if (current) store(current, remember);
  notify();
}

export function readSession(): {
  session: StoredSession | null;
  signedIn: boolean;
  user: SessionUser | null;
  token: string | null;
  rememberMe: boolean;
} {
  return {
    session: current,
    signedIn: current !== null,
    user: current?.user ?? null,
    token: current?.token ?? null,
    rememberMe: readRememberMe(),
  };
}

export function currentSession(): StoredSession | null {
  return current;
}
