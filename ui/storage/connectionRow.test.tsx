// The provider rows inside the settings dialog, as the workspace shows them,
// while backups run beside them on their own token store: whatever drops or
// stores a token, the Connection row says so without waiting to be clicked.
// The drive is the loopback fake that answers as the provider does.
import { act, useSyncExternalStore } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudProviders, type CloudProviders } from '../../tests/fakes/cloud-providers.mjs';
import SettingsDialog from '../settings/SettingsDialog';
import { PreferencesStore } from '../settings/store';
import { backupCallsWithToken, TOKEN_REFUSED, type TokenBackupCalls } from './backupCalls';
import { BackupProviderRows } from './BackupProviderRows';
import { folderClient } from './folders';
import { apiBases, type BuildSettings } from './providers';
import { BackupScheduler } from './scheduler';
import { makeManager } from './useConnections';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const ACCOUNT = 'a1';
const TOKEN_KEY = `sp_oauth_dropbox:${ACCOUNT}`;
let fakes: CloudProviders;
let settings: BuildSettings;
let container: HTMLDivElement;
let root: Root;
let store: PreferencesStore;

beforeAll(async () => {
  fakes = await startCloudProviders();
  settings = { dropboxClientId: 'test-dropbox-client', dropboxOrigin: fakes.dropbox.origin };
});
afterAll(() => fakes.close());

function Harness() {
  const prefs = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return (
    <SettingsDialog
      preferences={prefs}
      accountId={ACCOUNT}
      theme="dark"
      onClose={() => {}}
      updateSection={(s, p) => store.updateSection(s, p)}
      replaceAll={(r) => store.replaceAll(r)}
      resetAll={() => store.reset()}
      resetSection={(s) => store.resetSection(s)}
      exportSettings={async () => {}}
      importSettings={(t) => store.importJson(t)}
      onSignOut={() => {}}
      onAccountDeleted={() => {}}
      toast={() => {}}
      shortcuts={<p>keys</p>}
      backup={<BackupProviderRows accountId={ACCOUNT} sync={{ backupProvider: 'dropbox', backupLocationPath: '/Songs' }} update={() => {}} settings={settings} />}
    />
  );
}

const $ = (testId: string) => container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 20))));

function storeDropboxToken() {
  const t = fakes.dropbox.issueTokens();
  localStorage.setItem(TOKEN_KEY, JSON.stringify({ accessToken: t.accessToken, refreshToken: t.refreshToken, provider: 'dropbox' }));
}

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  fakes.dropbox.reset();
  storeDropboxToken();
  store = new PreferencesStore({ load: () => null, save: () => {} });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<Harness />));
  act(() => $('settings.category.sync')!.click());
  await settle();
  expect($('backup.connected')?.textContent).toBe('Connected');
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  localStorage.clear();
});

describe('the Connection row while backups run beside it', () => {
  it('asks to connect again as soon as a backup drops a token the provider refused, refresh and all', async () => {
    // The service uploads with the token it is given; here it answers as it does when the drive refuses that token.
    const raw: TokenBackupCalls = {
      backup: async () => undefined,
      backupAll: async ({ accessToken }) => {
        try {
          await folderClient('dropbox', apiBases(settings), accessToken ?? null).listDirectories();
        } catch (e) {
          throw Object.assign(new Error(`The provider refused the token: ${(e as Error).message}`), { data: { code: TOKEN_REFUSED } });
        }
        return { succeeded: 1 };
      },
    };
    const scheduler = new BackupScheduler({
      accountId: ACCOUNT,
      prefs: () => ({ autoBackup: true, backupFrequency: 'daily', backupProvider: 'dropbox', backupLocationPath: '/Songs' }),
      calls: backupCallsWithToken(makeManager(ACCOUNT, { settings, appOrigin: 'http://127.0.0.1' }), raw),
      notify: () => {},
    });
    fakes.dropbox.expireAccessTokens();
    fakes.dropbox.revokeRefreshTokens();
    const quiet = [vi.spyOn(console, 'error').mockImplementation(() => {}), vi.spyOn(console, 'warn').mockImplementation(() => {})];
    expect(await act(() => scheduler.check())).toBe(false);
    quiet.forEach((s) => s.mockRestore());

    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect($('backup.connected')).toBeNull();
    expect($('backup.connect')?.textContent).toBe('Connect to Dropbox');
    scheduler.dispose();
  });

  it('follows another window disconnecting and connecting again', async () => {
    const fromOtherWindow = (newValue: string | null) =>
      act(() => void window.dispatchEvent(new StorageEvent('storage', { key: TOKEN_KEY, oldValue: null, newValue, storageArea: localStorage })));

    localStorage.removeItem(TOKEN_KEY);
    fromOtherWindow(null);
    expect($('backup.connect')?.textContent).toBe('Connect to Dropbox');

    // A record without an access token is no connection.
    fromOtherWindow(JSON.stringify({ accessToken: '', provider: 'dropbox' }));
    expect($('backup.connect')).not.toBeNull();

    storeDropboxToken();
    fromOtherWindow(localStorage.getItem(TOKEN_KEY));
    expect($('backup.connected')?.textContent).toBe('Connected');
  });
});
