// The update store of this window, over the desktop host's updater, process
// and opener facilities, and its schedule.
import { useSyncExternalStore } from 'react';
import { buildChannel, serviceOrigin, setUpgradeRequiredHandler } from '../account/serviceClient';
import { hostErrorText, invoke, isDesktopHost, listen } from '../platform/host';
import { openExternal } from '../platform/opener';
import { UpdateStore, type DownloadEvent, type ReleaseHandle, type UpdateState, type UpdaterBackend } from './updateStore';

interface HostRelease {
  version: string;
  body: string | null;
  required: boolean;
  manualDownloadUrl: string | null;
}

export const hostBackend: UpdaterBackend = {
  async check(timeoutMs) {
    const found = await invoke<HostRelease | null>('updater.check', { timeoutMs });
    if (!found) return null;
    const release: ReleaseHandle = {
      version: found.version,
      body: typeof found.body === 'string' && found.body !== '' ? found.body : null,
      required: found.required === true,
      manualDownloadUrl: found.manualDownloadUrl ?? null,
    };
    return release;
  },
  async downloadAndInstall(version, onEvent) {
    const off = listen<DownloadEvent>('updater-download', onEvent);
    try {
      await invoke('updater.download_and_install', { version });
    } finally {
      off();
    }
  },
  async restart() {
    await invoke('process.restart');
  },
  openUrl: (url) => openExternal(url),
};

export const updateStore = new UpdateStore(hostBackend, () => `${serviceOrigin()}/download`);

export function useUpdateState(store: UpdateStore = updateStore): UpdateState {
  return useSyncExternalStore(store.subscribe, store.getState);
}

export const FIRST_CHECK_DELAY_MS = 10_000;
export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

let started = false;

/**
 * Once per window: the service's "too old" answer goes to the store, and
 * inside the desktop shell the checks run 10 s after start, then every 6 h.
 */
export function startUpdates(store: UpdateStore = updateStore): void {
  if (started) return;
  started = true;
  setUpgradeRequiredHandler(store.markUnsupported);
  if (!isDesktopHost()) return;
  setTimeout(() => {
    void store.check();
    setInterval(() => void store.check(), CHECK_INTERVAL_MS);
  }, FIRST_CHECK_DELAY_MS);
}

export interface AppInfo {
  version: string;
  packageType: string;
}

let appInfo: Promise<AppInfo | null> | null = null;

/** The running version and package type; null outside the desktop host. */
export function readAppInfo(): Promise<AppInfo | null> {
  appInfo ??= isDesktopHost()
    ? invoke<AppInfo>('updater.info').catch((e: unknown) => {
        // The section then shows "—" for the version; the reason goes to the console.
        console.warn('[Updates] cannot read the app version:', hostErrorText(e));
        return null;
      })
    : Promise.resolve(null);
  return appInfo;
}

export function channelLabel(channel: string = buildChannel()): string {
  if (channel === 'direct') return 'direct download';
  if (channel === 'mas') return 'Mac App Store';
  return channel;
}
