// Backups are written by the service with the user's own provider token, sent
// with each call. A token the provider refuses is refreshed once and the call
// tried again; when the refresh is refused too, the token is dropped so the
// settings page asks the user to connect again instead of failing quietly forever.
import type { OAuthManager } from './oauthManager';
import { providerLabel, requiresAuth } from './providers';
import type { BackupCalls } from './scheduler';

export interface TokenBackupCalls {
  backup(input: { songId: string; provider: string; basePath?: string; accessToken?: string }): Promise<unknown>;
  backupAll(input: { provider: string; basePath?: string; accessToken?: string }): Promise<{ succeeded: number }>;
}

/** The service's name for "the provider refused the token". */
export const TOKEN_REFUSED = 'PRECONDITION_FAILED';

const errorCode = (e: unknown): string | undefined => (e as { data?: { code?: unknown } } | null)?.data?.code as string | undefined;

// An answer from the token endpoint (or no refresh token at all) is final; a network failure is not.
const refreshRefused = (e: unknown) => e instanceof Error && /^(Token refresh failed \[4\d\d\]|No refresh token|Token refresh returned no access_token)/.test(e.message);

export function notConnectedText(provider: string): string {
  const label = providerLabel(provider);
  return `${label} is not connected. Connect to ${label} in Sync & Backup settings.`;
}

export function backupCallsWithToken(manager: OAuthManager, raw: TokenBackupCalls): BackupCalls {
  async function withToken<T>(provider: string, call: (accessToken?: string) => Promise<T>): Promise<T> {
    if (!requiresAuth(provider)) return call(undefined);
    const token = await manager.getToken(provider);
    if (!token) throw new Error(notConnectedText(provider));
    try {
      return await call(token.accessToken);
    } catch (e) {
      if (errorCode(e) !== TOKEN_REFUSED) throw e;
      let fresh;
      try {
        fresh = await manager.refreshToken(provider);
      } catch (refresh) {
        if (refreshRefused(refresh)) manager.clearToken(provider);
        console.warn('[Backup] token refresh failed', provider, refresh);
        throw e;
      }
      try {
        return await call(fresh.accessToken);
      } catch (again) {
        if (errorCode(again) === TOKEN_REFUSED) manager.clearToken(provider);
        throw again;
      }
    }
  }
  return {
    backup: ({ songId, provider, basePath }) => withToken(provider, (accessToken) => raw.backup({ songId, provider, basePath, accessToken })),
    backupAll: ({ provider, basePath }) => withToken(provider, (accessToken) => raw.backupAll({ provider, basePath, accessToken })),
  };
}
