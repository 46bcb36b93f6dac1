import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { UpdateBanner } from './UpdateBanner';
import { UpdatesSection } from './UpdatesSection';
import { INITIAL_UPDATE_STATE, UpdateStore, type ReleaseHandle, type UpdateState, type UpdaterBackend } from './updateStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function backend(check: () => Promise<ReleaseHandle | null> = async () => null): UpdaterBackend & { opened: string[] } {
  const opened: string[] = [];
  return {
    opened,
    check: vi.fn(check),
    downloadAndInstall: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    openUrl: vi.fn(async (url: string) => {
      opened.push(url);
      return true;
    }),
  };
}

const offer = (version: string, extra: Partial<NonNullable<UpdateState['update']>> = {}) => ({
  version,
  body: null,
  required: false,
  manualDownloadUrl: null,
  ...extra,
});

function render(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(node));
  return host;
}

const buttons = (host: HTMLElement) => [...host.querySelectorAll('button')].map((b) => b.textContent);
const click = (host: HTMLElement, label: string) =>
  act(async () => {
    [...host.querySelectorAll('button')].find((b) => b.textContent === label)!.click();
  });

describe('UpdateBanner', () => {
  const cases: [string, Partial<UpdateState>, string | null, string[]][] = [
    ['nothing to say', {}, null, []],
    ['up to date', { checkState: 'up-to-date' }, null, []],
    ['unsupported without an offer', { upgradeRequired: true }, 'This version of Songloft Zez is no longer supported.', ['Download the latest version']],
    ['an offer', { update: offer('0.2.0') }, 'Version 0.2.0 is available', ['Update now', 'Later']],
    ['a required offer', { update: offer('0.2.0', { required: true }) }, 'Version 0.2.0 is required', ['Update now']],
    ['downloading with a size', { update: offer('0.2.0'), installState: 'downloading', downloadedBytes: 421, totalBytes: 1000 }, 'Downloading update — 42%', []],
    ['downloading without a size', { update: offer('0.2.0'), installState: 'downloading', downloadedBytes: 421 }, 'Downloading update…', []],
    ['installing', { update: offer('0.2.0'), installState: 'installing' }, 'Installing — the app will restart automatically…', []],
    ['failed with a message and a manual link', { update: offer('0.2.0', { manualDownloadUrl: 'https://dl/x.deb' }), installState: 'error', installError: 'Stream error: transfer closed' }, 'Install failed: Stream error: transfer closed', ['Retry', 'Download manually', 'Later']],
    ['failed without a message, required', { update: offer('0.2.0', { required: true }), installState: 'error' }, 'Install failed.', ['Retry']],
    ['put off for this version', { update: offer('0.2.0'), laterVersion: '0.2.0' }, null, []],
    ['put off, but failed: still hidden', { update: offer('0.2.0'), laterVersion: '0.2.0', installState: 'error' }, null, []],
    ['put off an older version', { update: offer('0.3.0'), laterVersion: '0.2.0' }, 'Version 0.3.0 is available', ['Update now', 'Later']],
    ['a required release ignores Later', { update: offer('0.2.0', { required: true }), laterVersion: '0.2.0' }, 'Version 0.2.0 is required', ['Update now']],
  ];
  it.each(cases)('%s', (_name, state, text, labels) => {
    const store = new UpdateStore(backend(), () => 'http://svc/download', { ...INITIAL_UPDATE_STATE, ...state });
    const host = render(<UpdateBanner store={store} autoStart={false} />);
    const banner = host.querySelector('[data-testid="updates.banner"]');
    if (text === null) {
      expect(banner).toBeNull();
      return;
    }
    expect(host.querySelector('[data-testid="updates.banner.text"]')?.textContent).toBe(text);
    expect(buttons(host)).toEqual(labels);
  });

  it('Later hides the banner; the buttons reach the download page and the manual link', async () => {
    const b = backend();
    const store = new UpdateStore(b, () => 'http://svc/download', { ...INITIAL_UPDATE_STATE, update: offer('0.2.0') });
    const host = render(<UpdateBanner store={store} autoStart={false} />);
    await click(host, 'Later');
    expect(host.querySelector('[data-testid="updates.banner"]')).toBeNull();

    const unsupported = new UpdateStore(b, () => 'http://svc/download', { ...INITIAL_UPDATE_STATE, upgradeRequired: true });
    act(() => root!.render(<UpdateBanner store={unsupported} autoStart={false} />));
    await click(host, 'Download the latest version');
    const failed = new UpdateStore(b, () => 'http://svc/download', {
      ...INITIAL_UPDATE_STATE,
      update: offer('0.2.0', { manualDownloadUrl: 'https://dl.example/x.deb' }),
      installState: 'error',
    });
    act(() => root!.render(<UpdateBanner store={failed} autoStart={false} />));
    await click(host, 'Download manually');
    expect(b.opened).toEqual(['http://svc/download', 'https://dl.example/x.deb']);
  });
});

describe('UpdatesSection', () => {
  const section = (state: Partial<UpdateState>, props: Partial<Parameters<typeof UpdatesSection>[0]> = {}) => {
    const store = new UpdateStore(backend(), () => 'http://svc/download', { ...INITIAL_UPDATE_STATE, ...state });
    return render(<UpdatesSection store={store} version="0.1.5" channel="direct" checkOnOpen={false} openLogFolder={async () => null} {...props} />);
  };
  const text = (host: HTMLElement) => host.textContent ?? '';

  it.each([
    ['the version and channel', {}, 'Current version: 0.1.5 (direct download)'],
    ['checking', { checkState: 'checking' as const }, 'Checking for updates…'],
    ['up to date', { checkState: 'up-to-date' as const }, 'You’re up to date.'],
    ['unsupported', { upgradeRequired: true }, 'This version of Songloft Zez is no longer supported.Download the latest version'],
    ['a failed check', { checkState: 'error' as const, checkError: 'HTTP request failed: timeout' }, 'Couldn’t check for updates: HTTP request failed: timeout'],
    ['a failed check without a message', { checkState: 'error' as const }, 'Couldn’t check for updates.'],
    ['an offer with notes', { update: offer('0.2.0', { body: 'Faster dictation' }) }, 'Version 0.2.0 is availableFaster dictationDownload & Install'],
    ['a required offer', { update: offer('0.2.0', { required: true }) }, 'Version 0.2.0 is required'],
    ['a failed install', { update: offer('0.2.0', { manualDownloadUrl: 'https://x/y.deb' }), installState: 'error' as const, installError: 'Stream error: closed' }, 'Install failed: Stream error: closed. Try again, or download the latest release manually.RetryDownload manually'],
    ['downloading', { update: offer('0.2.0'), installState: 'downloading' as const, downloadedBytes: 1, totalBytes: 4 }, 'Downloading update — 25%'],
    ['installing', { update: offer('0.2.0'), installState: 'installing' as const }, 'Installing — the app will restart automatically…'],
  ])('%s', (_name, state, expected) => {
    expect(text(section(state))).toContain(expected);
  });

  it('does not claim "up to date" for an unsupported version, and names other channels as they are', () => {
    const host = section({ checkState: 'up-to-date', upgradeRequired: true }, { channel: 'mas', version: null });
    expect(text(host)).not.toContain('You’re up to date.');
    expect(text(host)).toContain('Current version: — (Mac App Store)');
    act(() => root!.unmount());
    root = null;
    expect(text(section({}, { channel: 'beta_2' }))).toContain('(beta_2)');
  });

  it('checks on opening, disables "Check for Updates" while checking, and shows a log-folder failure', async () => {
    let answer: (r: ReleaseHandle | null) => void = () => {};
    const b = backend(() => new Promise((r) => (answer = r)));
    const store = new UpdateStore(b, () => 'http://svc/download');
    const host = render(
      <UpdatesSection store={store} version="0.1.5" channel="direct" checkOnOpen openLogFolder={() => Promise.reject(new Error('Failed to open /logs: no such file or folder'))} />,
    );
    const check = () => [...host.querySelectorAll('button')].find((x) => x.textContent === 'Check for Updates')!;
    expect(b.check).toHaveBeenCalledTimes(1);
    expect(check().disabled).toBe(true);
    await act(async () => answer({ version: '0.2.0', body: 'Notes', required: false, manualDownloadUrl: null }));
    expect(check().disabled).toBe(false);
    expect(text(host)).toContain('Version 0.2.0 is available');

    await click(host, 'Open log folder');
    expect(host.querySelector('[data-testid="updates.section.log-error"]')?.textContent).toBe('Failed to open /logs: no such file or folder');
  });
});
