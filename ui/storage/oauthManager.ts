// Authorization URLs, code exchange and refresh for the OAuth providers, over
// one account's token store. Tokens are read through `getToken`, which
// refreshes an expired one, so every caller sees either a usable token or none.
import { isOAuthProvider, requiresAuth, type OAuthConfig, type OAuthProviderId } from './providers';
import type { TokenRecord, TokenStore } from './tokenStore';

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface OAuthManagerDeps {
  store: TokenStore;
  configs: Partial<Record<string, OAuthConfig>>;
  fetch?: Fetch;
  now?: () => number;
}

export interface OAuthManager {
  readonly accountId: string;
  requiresAuth(provider: string): boolean;
  getAuthUrl(provider: string, state: string): string;
  exchangeCode(provider: string, code: string, verifier: string): Promise<TokenRecord>;
  getToken(provider: string): Promise<TokenRecord | null>;
  refreshToken(provider: string): Promise<TokenRecord>;
  isAuthenticated(provider: string): Promise<boolean>;
  clearToken(provider: string): void;
  /** Whether a client id is configured for the provider in this build. */
  isConfigured(provider: string): boolean;
}

function form(fields: Record<string, string | undefined>): string {
  const p = new URLSearchParams();
  for (const [k, v] of Object.entries(fields)) if (v !== undefined) p.set(k, v);
  return p.toString();
}

async function readJson(res: Response): Promise<Record<string, unknown>> {
  try {
    const v = (await res.json()) as unknown;
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

async function safeText(res: Response): Promise<string> {
  try {
    return await res.text();
  } catch {
    return '';
  }
}

export function createOAuthManager(deps: OAuthManagerDeps): OAuthManager {
  const doFetch: Fetch = deps.fetch ?? ((input, init) => fetch(input, init));
  const now = deps.now ?? Date.now;
  const { store } = deps;
  // One refresh per provider at a time: two views asking for a token at once must not spend the refresh token twice.
  const refreshing = new Map<string, Promise<TokenRecord>>();

  const config = (provider: string): OAuthConfig => {
    const c = deps.configs[provider];
    if (!c) throw new Error(`No OAuth config for provider: ${provider}`);
    return c;
  };
  const configured = (provider: string): OAuthConfig => {
    const c = config(provider);
    if (!c.clientId) throw new Error(`OAuth client ID not configured for provider: ${provider}`);
    return c;
  };

  const expiry = (expiresIn: unknown): string | undefined =>
    typeof expiresIn === 'number' && Number.isFinite(expiresIn) ? new Date(now() + expiresIn * 1000).toISOString() : undefined;

  const manager: OAuthManager = {
    accountId: store.accountId,
    requiresAuth,
    isConfigured: (provider) => Boolean(deps.configs[provider]?.clientId),

    getAuthUrl(provider, state) {
      const c = configured(provider);
      const q = new URLSearchParams({ client_id: c.clientId, redirect_uri: c.redirectUri, response_type: 'code', scope: c.scopes, state });
      if (provider === 'dropbox') q.set('token_access_type', 'offline');
      if (provider === 'google-drive') {
        q.set('access_type', 'offline');
        q.set('prompt', 'consent');
      }
      return `${c.authorizationEndpoint}?${q.toString()}`;
    },

    async exchangeCode(provider, code, verifier) {
      const c = configured(provider);
      const res = await doFetch(c.tokenEndpoint, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: form({
          grant_type: 'authorization_code',
          code,
          client_id: c.clientId,
          redirect_uri: c.redirectUri,
          client_secret: c.clientSecret || undefined,
          code_verifier: verifier,
        }),
      });
      if (!res.ok) throw new Error(`Token exchange failed [${res.status}]: ${await safeText(res)}`);
      const body = await readJson(res);
      if (typeof body.access_token !== 'string' || body.access_token === '') {
        throw new Error(`Token exchange returned no access_token for provider: ${provider}`);
      }
      const record: TokenRecord = {
        accessToken: body.access_token,
        refreshToken: typeof body.refresh_token === 'string' ? body.refresh_token : undefined,
        expiresAt: expiry(body.expires_in),
        provider,
      };
      store.set(provider, record);
      return record;
    },

    refreshToken(provider) {
      const running = refreshing.get(provider);
      if (running) return running;
      const run = (async () => {
        const c = configured(provider);
        const old = store.get(provider);
        if (!old?.refreshToken) throw new Error(`No refresh token available for provider: ${provider}`);
        const res = await doFetch(c.tokenEndpoint, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: form({
            grant_type: 'refresh_token',
            refresh_token: old.refreshToken,
            client_id: c.clientId,
            client_secret: c.clientSecret || undefined,
            scope: provider === 'onedrive' ? c.scopes : undefined,
          }),
        });
        if (!res.ok) throw new Error(`Token refresh failed [${res.status}]: ${await safeText(res)}`);
        const body = await readJson(res);
        if (typeof body.access_token !== 'string' || body.access_token === '') {
          throw new Error(`Token refresh returned no access_token for provider: ${provider}`);
        }
        const record: TokenRecord = {
          accessToken: body.access_token,
          refreshToken: typeof body.refresh_token === 'string' && body.refresh_token !== '' ? body.refresh_token : old.refreshToken,
          expiresAt: expiry(body.expires_in),
          provider,
        };
        store.set(provider, record);
        return record;
      })();
      refreshing.set(provider, run);
      const release = () => refreshing.delete(provider);
      run.then(release, release);
      return run;
    },

    async getToken(provider) {
      const record = store.get(provider);
      if (!record) return null;
      if (record.expiresAt === undefined) return record;
      const at = Date.parse(record.expiresAt);
      if (Number.isNaN(at) || at > now()) return record;
      if (!record.refreshToken || !isOAuthProvider(provider)) return null;
      try {
        return await manager.refreshToken(provider as OAuthProviderId);
      } catch (e) {
        console.warn('[OAuth] refresh failed', provider, e);
        return null;
      }
    },

    async isAuthenticated(provider) {
      return (await manager.getToken(provider)) !== null;
    },

    clearToken(provider) {
      store.delete(provider);
    },
  };
  return manager;
}
