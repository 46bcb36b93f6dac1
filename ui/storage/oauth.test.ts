import { afterEach, describe, expect, it, vi } from 'vitest';
import { revokeCloudTokens } from '../account/cloudTokens';
import { connectProvider, NO_CODE, OAUTH_MESSAGE_TYPE, POPUP_BLOCKED, POPUP_CLOSED, STATE_MISMATCH, TIMED_OUT, waitForCode, type PopupEnv, type PopupLike } from './authorize';
import { createOAuthManager, type Fetch } from './oauthManager';
import { base64url, codeChallenge, newPkce } from './pkce';
import { oauthConfigs, requiresAuth } from './providers';
import { createTokenStore } from './tokenStore';

const ORIGIN = 'app://main';
const configs = oauthConfigs({ dropboxClientId: 'dbx-id', onedriveClientId: 'od-id', googleClientId: 'g-id', dropboxOrigin: 'http://127.0.0.1:9' }, ORIGIN);

afterEach(() => localStorage.clear());

describe('PKCE', () => {
  it('derives the S256 challenge of the RFC 7636 example', async () => {
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
  });
  it('encodes unpadded base64url and draws 32-byte verifiers and 8-byte states', async () => {
    expect(base64url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-');
    expect(base64url(new Uint8Array([1]))).toBe('AQ');
    const a = await newPkce();
    const b = await newPkce();
    expect(a.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(a.state).toMatch(/^[A-Za-z0-9_-]{11}$/);
    expect(a.verifier).not.toBe(b.verifier);
    expect(a.challenge).toBe(await codeChallenge(a.verifier));
  });
});

describe('getAuthUrl', () => {
  const manager = createOAuthManager({ store: createTokenStore('acct'), configs });
  it.each([
    ['dropbox', 'http://127.0.0.1:9/oauth2/authorize', { scope: 'files.content.write files.content.read', token_access_type: 'offline' }],
    ['onedrive', 'https://login.microsoftonline.com/common/oauth2/v2.0/authorize', { scope: 'Files.ReadWrite offline_access' }],
    ['google-drive', 'https://accounts.google.com/o/oauth2/v2/auth', { scope: 'https://www.googleapis.com/auth/drive.file', access_type: 'offline', prompt: 'consent' }],
  ])('%s', (provider, endpoint, extra) => {
    const url = new URL(manager.getAuthUrl(provider, 'st8'));
    expect(`${url.origin}${url.pathname}`).toBe(endpoint);
    expect(Object.fromEntries(url.searchParams)).toEqual({
      client_id: configs[provider as 'dropbox'].clientId,
      redirect_uri: 'app://main/oauth-callback.html',
      response_type: 'code',
      state: 'st8',
      ...extra,
    });
  });
  it('refuses providers without a config or a client id', () => {
    expect(() => manager.getAuthUrl('icloud', 's')).toThrow('No OAuth config for provider: icloud');
    const bare = createOAuthManager({ store: createTokenStore('acct'), configs: oauthConfigs({}, ORIGIN) });
    expect(() => bare.getAuthUrl('dropbox', 's')).toThrow('OAuth client ID not configured for provider: dropbox');
    expect(bare.isConfigured('dropbox')).toBe(false);
  });
  it('asks for a connection except for the local folder and iCloud', () => {
    expect(['dropbox', 'onedrive', 'google-drive', 'icloud', 'local'].map(requiresAuth)).toEqual([true, true, true, false, false]);
  });
});

/** A token endpoint that checks PKCE as a provider does; `answers` overrides the next responses. */
function tokenEndpoint() {
  const codes = new Map<string, string>(); // code -> challenge
  const refreshTokens = new Set<string>(['r1']);
  const calls: URLSearchParams[] = [];
  const answers: Response[] = [];
  let issued = 0;
  const fetchFn: Fetch = async (_url, init) => {
    const body = new URLSearchParams(String(init?.body));
    calls.push(body);
    const canned = answers.shift();
    if (canned) return canned;
    if (body.get('grant_type') === 'authorization_code') {
      const challenge = codes.get(body.get('code') ?? '');
      if (!challenge || challenge !== (await codeChallenge(body.get('code_verifier') ?? ''))) {
        return new Response('{"error":"invalid_grant"}', { status: 400 });
      }
      codes.delete(body.get('code')!);
    } else if (!refreshTokens.has(body.get('refresh_token') ?? '')) {
      return new Response('{"error":"invalid_grant"}', { status: 400 });
    }
    issued++;
    return Response.json({ access_token: `at${issued}`, expires_in: 3600, ...(body.get('grant_type') === 'authorization_code' ? { refresh_token: 'r1' } : {}) });
  };
  return { fetchFn, codes, calls, answers, refreshTokens };
}

describe('code exchange and refresh', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');

  it('exchanges a code with its verifier, stores the record and refuses a wrong verifier', async () => {
    const ep = tokenEndpoint();
    const { verifier, challenge } = await newPkce();
    ep.codes.set('c1', challenge);
    const manager = createOAuthManager({ store: createTokenStore('acct'), configs, fetch: ep.fetchFn, now: () => now });
    await expect(manager.exchangeCode('dropbox', 'c1', 'not-the-verifier')).rejects.toThrow('Token exchange failed [400]: {"error":"invalid_grant"}');
    expect(localStorage.getItem('sp_oauth_dropbox:acct')).toBeNull();
    const record = await manager.exchangeCode('dropbox', 'c1', verifier);
    expect(record).toEqual({ accessToken: 'at1', refreshToken: 'r1', expiresAt: '2026-12-16T13:00:00.000Z', provider: 'dropbox' });
    expect(JSON.parse(localStorage.getItem('sp_oauth_dropbox:acct')!)).toEqual(record);
    expect(Object.fromEntries(ep.calls[1]!)).toEqual({
      grant_type: 'authorization_code', code: 'c1', client_id: 'dbx-id', redirect_uri: 'app://main/oauth-callback.html', code_verifier: verifier,
    });
  });

  it('rejects an answer without an access token', async () => {
    const ep = tokenEndpoint();
    ep.answers.push(Response.json({ token_type: 'bearer' }));
    const manager = createOAuthManager({ store: createTokenStore('acct'), configs, fetch: ep.fetchFn });
    await expect(manager.exchangeCode('onedrive', 'c', 'v')).rejects.toThrow('Token exchange returned no access_token for provider: onedrive');
  });

  it('refreshes an expired token once, keeps the refresh token, and reads as disconnected when refresh fails', async () => {
    const ep = tokenEndpoint();
    let clock = now;
    const store = createTokenStore('acct');
    store.set('onedrive', { accessToken: 'old', refreshToken: 'r1', expiresAt: new Date(now - 1).toISOString(), provider: 'onedrive' });
    const manager = createOAuthManager({ store, configs, fetch: ep.fetchFn, now: () => clock });
    // Two readers at once spend the refresh token once.
    const [a, b] = await Promise.all([manager.getToken('onedrive'), manager.getToken('onedrive')]);
    expect(a).toEqual({ accessToken: 'at1', refreshToken: 'r1', expiresAt: '2026-12-16T13:00:00.000Z', provider: 'onedrive' });
    expect(b).toEqual(a);
    expect(ep.calls).toHaveLength(1);
    expect(Object.fromEntries(ep.calls[0]!)).toEqual({ grant_type: 'refresh_token', refresh_token: 'r1', client_id: 'od-id', scope: 'Files.ReadWrite offline_access' });
    // The provider revokes the refresh token; the next expiry leaves the user to reconnect.
    ep.refreshTokens.clear();
    clock = now + 2 * 3600_000;
    expect(await manager.getToken('onedrive')).toBeNull();
    expect(await manager.isAuthenticated('onedrive')).toBe(false);
    expect(ep.calls).toHaveLength(3);
    await expect(manager.refreshToken('onedrive')).rejects.toThrow('Token refresh failed [400]: {"error":"invalid_grant"}');
  });

  it.each([
    ['no refresh token', { accessToken: 'a', provider: 'dropbox' }, undefined, 'No refresh token available for provider: dropbox'],
    ['no access token in the answer', { accessToken: 'a', refreshToken: 'r1', provider: 'dropbox' }, Response.json({}), 'Token refresh returned no access_token for provider: dropbox'],
  ])('refresh fails with %s', async (_name, record, answer, message) => {
    const ep = tokenEndpoint();
    if (answer) ep.answers.push(answer);
    const store = createTokenStore('acct');
    store.set('dropbox', record);
    const manager = createOAuthManager({ store, configs, fetch: ep.fetchFn });
    await expect(manager.refreshToken('dropbox')).rejects.toThrow(message);
    // Dropbox refreshes carry no scope.
    if (answer) expect(ep.calls[0]!.has('scope')).toBe(false);
  });
});

describe('token store', () => {
  it.each([
    ['{"provider":"dropbox"}', false],
    ['{"accessToken":"","provider":"dropbox"}', false],
    ['not json', false],
    ['null', false],
    ['{"accessToken":"t"}', true],
  ])('%s counts as connected: %s', async (stored, connected) => {
    localStorage.setItem('sp_oauth_dropbox:acct', stored);
    const manager = createOAuthManager({ store: createTokenStore('acct'), configs });
    expect(await manager.isAuthenticated('dropbox')).toBe(connected);
  });

  it('stores nothing for a connection that finishes after sign-out, and nothing across accounts', async () => {
    const before = createTokenStore('acct');
    const other = createTokenStore('someone-else');
    before.set('dropbox', { accessToken: 'kept-until-sign-out', provider: 'dropbox' });
    revokeCloudTokens('acct');
    expect(localStorage.getItem('sp_oauth_dropbox:acct')).toBeNull();
    expect(before.set('dropbox', { accessToken: 'late', provider: 'dropbox' })).toBe(false);
    expect(localStorage.getItem('sp_oauth_dropbox:acct')).toBeNull();
    expect(other.set('dropbox', { accessToken: 'theirs', provider: 'dropbox' })).toBe(true);
    // Signing in again makes a new store, which may write.
    expect(createTokenStore('acct').set('dropbox', { accessToken: 'new', provider: 'dropbox' })).toBe(true);
  });
});

/** A pop-up and window whose messages, closing and clock the test drives. */
function fakeEnv() {
  const listeners = new Set<(e: MessageEvent) => void>();
  const channels: { onmessage: ((e: MessageEvent) => void) | null; closed: boolean; close(): void }[] = [];
  const popup = { closed: false, closeCalls: 0, location: { href: 'about:blank' }, close() { this.closed = true; this.closeCalls++; } };
  let opened: string | null = null;
  const env: PopupEnv = {
    origin: ORIGIN,
    open: (url, name, features) => {
      opened = `${url} ${name} ${features}`;
      return popup as PopupLike;
    },
    onMessage: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    openChannel: () => {
      const c = { onmessage: null, closed: false, close() { this.closed = true; } };
      channels.push(c);
      return c;
    },
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  };
  const post = (data: unknown, origin = ORIGIN) => {
    for (const l of [...listeners]) l(new MessageEvent('message', { data, origin }));
  };
  const broadcast = (data: unknown) => channels.forEach((c) => c.onmessage?.(new MessageEvent('message', { data })));
  return { env, popup, post, broadcast, listeners, channels, opened: () => opened };
}

describe('waiting for the callback', () => {
  afterEach(() => vi.useRealTimers());
  const msg = (fields: object) => ({ type: OAUTH_MESSAGE_TYPE, code: null, error: null, ...fields });

  it.each([
    ['a different state', msg({ code: 'c', state: 'other' }), STATE_MISMATCH],
    ['a provider error', msg({ error: 'access_denied', state: 's' }), 'Provider error: access_denied'],
    ['no code', msg({ state: 's' }), NO_CODE],
  ])('fails on %s, closes the pop-up and lets go of every listener', async (_n, data, message) => {
    const f = fakeEnv();
    const wait = waitForCode(f.popup, 's', f.env);
    f.post(data);
    await expect(wait).rejects.toThrow(message);
    expect(f.popup.closed).toBe(true);
    expect(f.listeners.size).toBe(0);
    expect(f.channels.every((c) => c.closed && c.onmessage === null)).toBe(true);
  });

  it('ignores other origins and other messages, takes the code from the channel, and only the first answer', async () => {
    const f = fakeEnv();
    const wait = waitForCode(f.popup, 's', f.env);
    f.post(msg({ code: 'forged', state: 's' }), 'http://127.0.0.1:1');
    f.post({ type: 'something-else', code: 'x', state: 's' });
    f.broadcast(msg({ code: 'good', state: 's' }));
    f.post(msg({ code: 'second', state: 's' }));
    await expect(wait).resolves.toBe('good');
  });

  it('fails within 800 ms of the pop-up being closed, and after ten minutes', async () => {
    vi.useFakeTimers();
    const f = fakeEnv();
    const closed = waitForCode(f.popup, 's', f.env);
    const outcome = closed.catch((e: Error) => e.message);
    f.popup.closed = true;
    await vi.advanceTimersByTimeAsync(800);
    expect(await outcome).toBe(POPUP_CLOSED);

    const g = fakeEnv();
    const late = waitForCode(g.popup, 's', g.env).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000);
    expect(await late).toBe(TIMED_OUT);
    expect(g.popup.closeCalls).toBe(1);
  });

  it('connects end to end: the pop-up goes to the provider with the challenge and the code is exchanged with its verifier', async () => {
    const ep = tokenEndpoint();
    const f = fakeEnv();
    const manager = createOAuthManager({ store: createTokenStore('acct'), configs, fetch: ep.fetchFn });
    const connecting = connectProvider(manager, 'dropbox', f.env);
    await vi.waitFor(() => expect(f.popup.location.href).toMatch(/^http:\/\/127\.0\.0\.1:9\/oauth2\/authorize\?/));
    expect(f.opened()).toBe('about:blank songloft_oauth width=540,height=660,popup,toolbar=no,menubar=no,scrollbars=yes');
    const url = f.popup.location.href;
    expect(url).toMatch(/&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256$/);
    const params = new URL(url).searchParams;
    ep.codes.set('the-code', params.get('code_challenge')!);
    f.post(msg({ code: 'the-code', state: params.get('state') }));
    await expect(connecting).resolves.toMatchObject({ accessToken: 'at1' });
    expect(JSON.parse(localStorage.getItem('sp_oauth_dropbox:acct')!).accessToken).toBe('at1');
  });

  it('a forged state is never exchanged; a blocked pop-up is reported', async () => {
    const ep = tokenEndpoint();
    const f = fakeEnv();
    const manager = createOAuthManager({ store: createTokenStore('acct'), configs, fetch: ep.fetchFn });
    const connecting = connectProvider(manager, 'dropbox', f.env);
    await vi.waitFor(() => expect(f.popup.location.href).not.toBe('about:blank'));
    f.post(msg({ code: 'the-code', state: 'forged' }));
    await expect(connecting).rejects.toThrow(STATE_MISMATCH);
    expect(ep.calls).toHaveLength(0);

    const blocked = { ...fakeEnv().env, open: () => null };
    await expect(connectProvider(manager, 'dropbox', blocked)).rejects.toThrow(POPUP_BLOCKED);
    // Local and iCloud need no connection: nothing opens.
    const local = fakeEnv();
    await expect(connectProvider(manager, 'local', local.env)).resolves.toBeNull();
    expect(local.opened()).toBeNull();
  });
});
