import { afterEach, describe, expect, it, vi } from 'vitest';
import superjson from 'superjson';
import {
  clientIdentification,
  createServiceClient,
  identificationHeader,
  normalizeOrigin,
  resetIdentificationForTests,
  rpcEndpoint,
  setSessionEndedHandler,
  setToken,
  setUpgradeRequiredHandler,
  userFacingError,
} from './serviceClient';
import { loadStoredSession, readRememberMe, setRememberMe, signIn, signOutSession } from './session';
import { storageGet, storageSet } from '../platform/storage';

type Call = { url: string; method: string; headers: Record<string, string>; body?: string };

function fakeService(answer: (call: Call) => unknown, status = 200) {
  const calls: Call[] = [];
  const fetchFn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const call: Call = {
      url: String(input),
      method: init?.method ?? 'GET',
      headers: Object.fromEntries(Object.entries((init?.headers ?? {}) as Record<string, string>)),
      body: init?.body as string | undefined,
    };
    calls.push(call);
    const body = answer(call);
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
  });
  return { calls, client: createServiceClient({ url: 'http://svc/api/trpc', fetch: fetchFn as unknown as typeof fetch }) };
}

const ok = (value: unknown) => ({ result: { data: superjson.serialize(value) } });
const err = (code: string, message: string, httpCode = -32001) => ({
  error: superjson.serialize({ code: httpCode, message, data: { code } }),
});

afterEach(() => {
  setToken(null);
  setSessionEndedHandler(null);
  setUpgradeRequiredHandler(null);
  delete (window as { songloftHost?: unknown }).songloftHost;
  resetIdentificationForTests();
});

describe('endpoint', () => {
  it.each([
    ['https://svc.example/api/', 'https://svc.example'],
    ['https://svc.example/api', 'https://svc.example'],
    ['https://svc.example/', 'https://svc.example'],
    ['http://127.0.0.1:3000', 'http://127.0.0.1:3000'],
  ])('%s normalises to %s', (input, out) => {
    expect(normalizeOrigin(input)).toBe(out);
    expect(rpcEndpoint(input)).toBe(`${out}/api/trpc`);
  });
});

describe('identification header', () => {
  it.each([
    ['1.2.3', 'linux-x86_64', 'direct', 'desktop/1.2.3 (linux-x86_64; direct)'],
    ['10.0.1-beta.2', 'linux-x86_64', 'direct', 'desktop/10.0.1-beta.2 (linux-x86_64; direct)'],
    ['1.2', 'linux-x86_64', 'direct', null],
    ['1.2.3-Beta', 'linux-x86_64', 'direct', null],
    ['1.2.3', 'Linux', 'direct', null],
    ['1.2.3', 'linux-x86_64', 'a-very-long-channel-name', null],
    ['1.2.3', undefined, 'direct', null],
  ])('%s / %s / %s', (v, p, c, expected) => {
    expect(clientIdentification(v, p, c)).toBe(expected);
  });

  it('asks the host once per run and is left out in a plain browser', async () => {
    expect(await identificationHeader()).toBeNull();
    resetIdentificationForTests();
    const invoke = vi.fn(async () => 'linux-x86_64');
    (window as { songloftHost?: unknown }).songloftHost = { invoke, listen: () => () => {} };
    const { calls, client } = fakeService(() => [ok(1)]);
    await client.sync.sessionInfo.query();
    await client.sync.sessionInfo.query();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(calls[0]!.headers['X-Songloft-Client']).toBe('desktop/0.0.0 (linux-x86_64; direct)');
  });
});

describe('requests and responses', () => {
  it('batches queries of one turn into one GET and mutations into one POST, with the token', async () => {
    setToken('tok');
    const { calls, client } = fakeService((c) => (c.method === 'GET' ? [ok({ a: 1 }), ok(new Date('2026-01-01T00:00:00Z'))] : [ok(null)]));
    const [a, b, m] = await Promise.all([
      client.user.getProfile.query(),
      client.auth.pollDesktopOAuth.query({ nonce: 'n1' }),
      client.auth.requestEmailVerification.mutate(),
    ]);
    expect(a).toEqual({ a: 1 });
    expect(b).toBeInstanceOf(Date);
    expect(m).toBeNull();
    expect(calls).toHaveLength(2);
    const get = calls.find((c) => c.method === 'GET')!;
    const url = new URL(get.url);
    expect(url.pathname).toBe('/api/trpc/user.getProfile,auth.pollDesktopOAuth');
    expect(url.searchParams.get('batch')).toBe('1');
    expect(JSON.parse(url.searchParams.get('input')!)).toEqual({
      '0': { json: null, meta: { values: ['undefined'], v: 1 } },
      '1': { json: { nonce: 'n1' } },
    });
    expect(get.headers.Authorization).toBe('Bearer tok');
    const post = calls.find((c) => c.method === 'POST')!;
    expect(new URL(post.url).search).toBe('?batch=1');
    expect(JSON.parse(post.body!)).toEqual({ '0': { json: null, meta: { values: ['undefined'], v: 1 } } });
  });

  it('refuses to send or accept values that reach an object prototype', async () => {
    const { calls, client } = fakeService(() => [{ result: { data: { json: { a: 1 }, meta: { values: { '__proto__.x': ['Date'] }, v: 1 } } } }]);
    const poisoned = JSON.parse('{"nonce":"n","constructor":{"prototype":1}}');
    await expect(client.auth.pollDesktopOAuth.query(poisoned)).rejects.toThrow(/constructor/);
    expect(calls).toHaveLength(0);
    await expect(client.sync.sessionInfo.query()).rejects.toThrow('Unable to transform response from server');
  });

  it('fails malformed answers with the transport texts', async () => {
    const malformed = fakeService(() => [{ nothing: true }]);
    await expect(malformed.client.sync.sessionInfo.query()).rejects.toThrow('Unable to transform response from server');
    const badCode = fakeService(() => [{ error: superjson.serialize({ code: 'x', message: 'm' }) }]);
    await expect(badCode.client.sync.sessionInfo.query()).rejects.toThrow('Unable to transform response from server');
    const short = fakeService(() => [ok(1)]);
    const results = await Promise.allSettled([short.client.sync.sessionInfo.query(), short.client.user.getProfile.query()]);
    expect(results[0]).toMatchObject({ status: 'fulfilled', value: 1 });
    expect(results[1]).toMatchObject({ status: 'rejected', reason: { message: 'Missing result' } });
  });

  it('ends the session on UNAUTHORIZED only while a token is held, and reports upgrades', async () => {
    const ended = vi.fn();
    const upgrade = vi.fn();
    setSessionEndedHandler(ended);
    setUpgradeRequiredHandler(upgrade);
    const unauthorized = fakeService(() => [err('UNAUTHORIZED', 'Sign in again.')], 401);
    await expect(unauthorized.client.user.getProfile.query()).rejects.toThrow('Sign in again.');
    expect(ended).not.toHaveBeenCalled();
    setToken('tok');
    await expect(unauthorized.client.auth.requestEmailVerification.mutate()).rejects.toThrow('Sign in again.');
    expect(ended).toHaveBeenCalledTimes(1);
    const old = fakeService(() => [err('PRECONDITION_REQUIRED', 'Update the app.')], 428);
    await expect(old.client.user.getProfile.query()).rejects.toThrow('Update the app.');
    expect(upgrade).toHaveBeenCalledTimes(1);
  });

  it('tells a network failure apart from a service error', async () => {
    const client = createServiceClient({ url: 'http://svc/api/trpc', fetch: (async () => { throw new TypeError('fetch failed'); }) as unknown as typeof fetch });
    const e = await client.user.getProfile.query().catch((x: unknown) => x);
    expect(userFacingError(e)).toBe('Unable to reach the server. Please check your internet connection and try again.');
    const svc = fakeService(() => [err('BAD_REQUEST', 'Wrong email or password.', -32600)], 400);
    const e2 = await svc.client.auth.login.mutate({ email: 'a@b.c', password: 'x' }).catch((x: unknown) => x);
    expect(userFacingError(e2)).toBe('Wrong email or password.');
    expect(userFacingError({})).toBe('An unexpected error occurred. Please try again.');
  });
});

describe('stored session', () => {
  afterEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  const user = { id: 'u1', email: 'a@b.c' };

  it('keeps a remembered session in local storage and moves it when remember-me changes', () => {
    signIn('t1', user, true, 1000);
    expect(JSON.parse(storageGet('sp_auth')!)).toEqual({ token: 't1', user, expiresAt: 1000 + 720 * 3600 * 1000 });
    expect(storageGet('sp_remember_me')).toBe('true');
    setRememberMe(false);
    expect(storageGet('sp_auth')).toBeNull();
    expect(storageGet('sp_auth', 'session')).not.toBeNull();
    expect(storageGet('sp_remember_me')).toBe('false');
    signOutSession();
    expect(storageGet('sp_auth', 'session')).toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['empty token', JSON.stringify({ token: '', user, expiresAt: 9e15 })],
    ['text expiry', JSON.stringify({ token: 't', user, expiresAt: '9' })],
    ['no user id', JSON.stringify({ token: 't', user: { id: '' }, expiresAt: 9e15 })],
  ])('ignores a record with %s', (_n, text) => {
    storageSet('sp_auth', text);
    expect(loadStoredSession()).toBeNull();
  });

  it('deletes an expired record from both storages and prefers the per-session copy', () => {
    storageSet('sp_auth', JSON.stringify({ token: 'old', user, expiresAt: 10 }));
    storageSet('sp_auth', JSON.stringify({ token: 'old', user, expiresAt: 10 }), 'session');
    expect(loadStoredSession(11)).toBeNull();
    expect(storageGet('sp_auth')).toBeNull();
    expect(storageGet('sp_auth', 'session')).toBeNull();
    storageSet('sp_auth', JSON.stringify({ token: 'persist', user, expiresAt: 100 }));
    storageSet('sp_auth', JSON.stringify({ token: 'window', user, expiresAt: 100 }), 'session');
    expect(loadStoredSession(50)?.token).toBe('window');
  });

  it('counts a missing or unreadable remember-me as on', () => {
    expect(readRememberMe()).toBe(true);
    storageSet('sp_remember_me', 'garbage');
    expect(readRememberMe()).toBe(true);
    storageSet('sp_remember_me', 'false');
    expect(readRememberMe()).toBe(false);
  });
});
