// @vitest-environment node
// The folder and token calls against loopback fakes that answer as each provider does.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startCloudProviders, type CloudProviders } from '../../tests/fakes/cloud-providers.mjs';
import { folderClient, nothingToBrowse, type FolderClient } from './folders';
import { createOAuthManager } from './oauthManager';
import { newPkce } from './pkce';
import { apiBases, oauthConfigs } from './providers';
import type { TokenRecord, TokenStore } from './tokenStore';

let fakes: CloudProviders;
beforeAll(async () => {
  fakes = await startCloudProviders();
});
afterAll(() => fakes.close());

const DRIVES = ['dropbox', 'onedrive', 'google-drive'] as const;
const fake = (p: (typeof DRIVES)[number]) => fakes.byId[p];
const client = (p: (typeof DRIVES)[number], token: string | null = fake(p).issueTokens().accessToken): FolderClient =>
  folderClient(p, apiBases({ dropboxOrigin: fakes.dropbox.origin, onedriveOrigin: fakes.onedrive.origin, googleOrigin: fakes.googleDrive.origin }), token);
const names = (list: { name: string }[]) => list.map((f) => f.name).sort();

beforeEach(() => DRIVES.forEach((p) => fake(p).reset()));

describe.each(DRIVES)('%s folders', (provider) => {
  it('lists only folders, at the root and below, across pages', async () => {
    const f = fake(provider);
    for (const n of ['Alpha', 'Beta', 'Gamma']) f.seedFolder(`/Songs/${n}`);
    f.seedFile('/Songs/readme.txt', 'not a folder');
    f.seedFolder('/Other');
    f.setPageLimit(2);
    const c = client(provider);
    expect(names(await c.listDirectories())).toEqual(['Other', 'Songs']);
    const below = await c.listDirectories('/Songs');
    if (provider === 'google-drive') expect(names(below).length).toBeGreaterThan(0); // one page of up to 1000, as asked
    else expect(names(below)).toEqual(['Alpha', 'Beta', 'Gamma']);
    expect(below.every((e) => e.path.toLowerCase() === `/songs/${e.name.toLowerCase()}` && e.id !== '')).toBe(true);
  });

  it('creates nested folders and deletes them; deleting what is gone succeeds', async () => {
    const f = fake(provider);
    const c = client(provider);
    f.seedFolder('/A');
    if (provider === 'google-drive') {
      // Google makes the missing parents one by one.
      const made = await c.createDirectory('/A/B/C');
      expect(made).toMatchObject({ name: 'C', path: '/A/B/C' });
      expect(f.folders()).toEqual(['/A', '/A/B', '/A/B/C']);
    } else {
      await c.createDirectory('/A/B');
      expect(await c.createDirectory('/A/B/C')).toMatchObject({ name: 'C' });
      expect(f.folders().map((p) => p.toLowerCase())).toEqual(['/a', '/a/b', '/a/b/c']);
    }
    expect(names(await c.listDirectories('/A/B'))).toEqual(['C']);
    await c.deleteDirectory('/A/B/C');
    expect(f.folders().map((p) => p.toLowerCase())).toEqual(['/a', '/a/b']);
    await expect(c.deleteDirectory('/A/B/C')).resolves.toBeUndefined();
  });

  it('sends the bearer token and needs one', async () => {
    const label = { dropbox: 'Dropbox', onedrive: 'OneDrive', 'google-drive': 'Google Drive' }[provider];
    await expect(client(provider, null).listDirectories()).rejects.toThrow(`${label}: accessToken is required`);
    const f = fake(provider);
    const { accessToken } = f.issueTokens();
    await client(provider, accessToken).listDirectories();
    expect(f.requests.at(-1)!.authorization).toBe(`Bearer ${accessToken}`);
  });

  it('reports an expired token with the status', async () => {
    const c = client(provider);
    fake(provider).expireAccessTokens();
    await expect(c.listDirectories()).rejects.toThrow(/listDirectories failed \[401\]|folder search failed \[401\]/);
  });
});

describe('provider specifics', () => {
  it('OneDrive and Google Drive: a folder that is not there lists as empty', async () => {
    expect(await client('onedrive').listDirectories('/Nowhere')).toEqual([]);
    expect(await client('google-drive').listDirectories('/Nowhere/Deeper')).toEqual([]);
  });

  it('Dropbox: a failed create carries the provider text', async () => {
    const c = client('dropbox');
    await c.createDirectory('/Dup');
    await expect(c.createDirectory('/Dup')).rejects.toThrow(/^Dropbox createDirectory failed \[409\]: .*path\/conflict/);
  });

  it('OneDrive: a name taken is renamed rather than refused', async () => {
    const c = client('onedrive');
    await c.createDirectory('/Dup');
    await c.createDirectory('/Dup');
    expect(fakes.onedrive.folders()).toHaveLength(2);
  });

  it('Google Drive: quotes and backslashes in names survive the query', async () => {
    const c = client('google-drive');
    await c.createDirectory("/it's\\here");
    expect(names(await c.listDirectories())).toEqual(["it's\\here"]);
    expect(await c.listDirectories("/it's\\here")).toEqual([]);
  });

  it('the local folder and iCloud browse nothing and make entries from the path', async () => {
    expect(await nothingToBrowse.listDirectories('/x')).toEqual([]);
    expect(await nothingToBrowse.createDirectory('/Music/Backups')).toMatchObject({ name: 'Backups', path: '/Music/Backups' });
  });
});

describe('OAuth against the providers', () => {
  const memoryStore = (): TokenStore & { records: Map<string, TokenRecord> } => {
    const records = new Map<string, TokenRecord>();
    return { accountId: 'acct', records, get: (p) => records.get(p) ?? null, set: (p, r) => (records.set(p, r), true), delete: (p) => void records.delete(p) };
  };
  const manager = (store: TokenStore) =>
    createOAuthManager({
      store,
      configs: oauthConfigs(
        { dropboxClientId: 'test-dropbox-client', onedriveClientId: 'test-onedrive-client', googleClientId: 'test-google-client', dropboxOrigin: fakes.dropbox.origin, onedriveOrigin: fakes.onedrive.origin, googleOrigin: fakes.googleDrive.origin },
        'app://main',
      ),
    });
  /** What the pop-up does: the authorization page answers with a redirect carrying the code. */
  async function authorize(provider: (typeof DRIVES)[number], challenge: string): Promise<string> {
    const m = manager(memoryStore());
    const res = await fetch(`${m.getAuthUrl(provider, 'st')}&code_challenge=${challenge}&code_challenge_method=S256`, { redirect: 'manual' });
    expect(res.status).toBe(302);
    const back = new URL(res.headers.get('location')!);
    expect(`${back.protocol}//${back.host}${back.pathname}`).toBe('app://main/oauth-callback.html');
    expect(back.searchParams.get('state')).toBe('st');
    return back.searchParams.get('code')!;
  }

  it.each(DRIVES)('%s: a wrong verifier is refused, the right one gives tokens that refresh', async (provider) => {
    fake(provider).reset();
    const pkce = await newPkce();
    const store = memoryStore();
    const m = manager(store);
    const wrong = await authorize(provider, pkce.challenge);
    await expect(m.exchangeCode(provider, wrong, (await newPkce()).verifier)).rejects.toThrow(/^Token exchange failed \[400\]: .*invalid_grant/);
    expect(store.records.size).toBe(0);
    const code = await authorize(provider, pkce.challenge);
    const record = await m.exchangeCode(provider, code, pkce.verifier);
    expect(record.refreshToken).toBeTruthy();
    expect(await client(provider, record.accessToken).listDirectories()).toEqual([]);
    // The provider stops taking it: a refresh (OneDrive's carries the scope it insists on) brings a working one.
    fake(provider).expireAccessTokens();
    const fresh = await m.refreshToken(provider);
    expect(fresh.accessToken).not.toBe(record.accessToken);
    expect(fresh.refreshToken).toBeTruthy();
    expect(await client(provider, fresh.accessToken).listDirectories()).toEqual([]);
    fake(provider).revokeRefreshTokens();
    await expect(m.refreshToken(provider)).rejects.toThrow(/^Token refresh failed \[400\]/);
  });
});
