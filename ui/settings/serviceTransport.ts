// The preferences engine's link to the service, bound to one account.
import { service } from '../account/serviceClient';
import type { Preferences } from './preferences';
import type { PreferencesTransport } from './syncEngine';

export const OTHER_ACCOUNT = "The server answered for another account's session";
export const NOT_BOUND = 'The settings store is no longer bound to this account';

export function preferencesTransport(accountId: string, isCurrentStore: () => boolean): PreferencesTransport {
  return {
    async fetchRemote() {
      const profile = await service().user.getProfile.query();
      if (!profile) return null;
      if (profile.id !== accountId) throw new Error(OTHER_ACCOUNT);
      const updatedAt = profile.preferencesUpdatedAt;
      return {
        preferences: profile.preferences ?? null,
        updatedAt: updatedAt === null || updatedAt === undefined ? null : new Date(updatedAt).toISOString(),
      };
    },
    async patchRemote(partial) {
      if (!isCurrentStore()) throw new Error(NOT_BOUND);
      await service().user.patchPreferences.mutate(partial as never);
    },
    async pushRemote(record: Preferences) {
      if (!isCurrentStore()) throw new Error(NOT_BOUND);
      await service().user.updatePreferences.mutate(record as never);
    },
  };
}
