// Earlier releases kept one unscoped copy of the preferences per machine. At
// sign-in it goes to the account only when it was provably synced during this
// very session; otherwise it could carry another person's settings.
import { accountScopedKey, storageGet, storageRemove, storageSet } from '../platform/storage';
import { PREFERENCES_KEY, PREFERENCES_META_KEY } from './binding';
import { freshDefaults, isPlainObject } from './preferences';

export interface SessionClock {
  serverNow: number;
  deviceNow: number;
  signedInAt: number | null;
}

export type PreferencesAdoption = 'absent' | 'adopted' | 'discarded' | 'kept';

const MARGIN_MS = 5 * 60 * 1000;
const ISO_WITH_SECONDS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$/;

function validClock(clock: SessionClock | null | undefined): clock is SessionClock {
  return (
    !!clock &&
    Number.isFinite(clock.serverNow) &&
    Number.isFinite(clock.deviceNow) &&
    (clock.signedInAt === null || Number.isFinite(clock.signedInAt))
  );
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function adoptUnscopedPreferences(accountId: string, clock: SessionClock | null): PreferencesAdoption {
  const prefsText = storageGet(PREFERENCES_KEY);
  const metaText = storageGet(PREFERENCES_META_KEY);
  if (prefsText === null && metaText === null) return 'absent';
  const scopedKey = accountScopedKey(PREFERENCES_KEY, accountId);
  const accountHasCopy = storageGet(scopedKey) !== null;
  const prefs = parseJson(prefsText);
  const optedOut = isPlainObject(prefs) && isPlainObject(prefs.sync) && prefs.sync.includePreferences === false;

  const discard = (): PreferencesAdoption => {
    if (optedOut && storageGet(scopedKey) === null) {
      const defaults = freshDefaults();
      defaults.sync.includePreferences = false;
      storageSet(scopedKey, JSON.stringify(defaults));
    }
    storageRemove(PREFERENCES_KEY);
    storageRemove(PREFERENCES_META_KEY);
    return 'discarded';
  };

  if (prefsText === null || accountHasCopy) return discard();
  if (!validClock(clock)) return optedOut ? discard() : 'kept';
  const meta = parseJson(metaText);
  const lastSyncedAt = isPlainObject(meta) ? meta.lastSyncedAt : undefined;
  if (typeof lastSyncedAt !== 'string' || lastSyncedAt === '') return discard();
  if (!ISO_WITH_SECONDS.test(lastSyncedAt) || clock.signedInAt === null) return discard();
  const deviceTime = Date.parse(lastSyncedAt);
  if (Number.isNaN(deviceTime)) return discard();
  const serverTime = deviceTime - (clock.deviceNow - clock.serverNow);
  if (serverTime < clock.signedInAt + MARGIN_MS || serverTime > clock.serverNow + MARGIN_MS) return discard();
  storageSet(scopedKey, prefsText);
  if (metaText !== null) storageSet(accountScopedKey(PREFERENCES_META_KEY, accountId), metaText);
  storageRemove(PREFERENCES_KEY);
  storageRemove(PREFERENCES_META_KEY);
  return 'adopted';
}
