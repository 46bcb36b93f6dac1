// The process-wide update store: what the banner and the Updates section
// show. Its moves are a pure transition function (so every path is a table
// row in the tests); the store adds the updater calls, the one check in
// flight and the observers.

export type CheckState = 'idle' | 'checking' | 'up-to-date' | 'available' | 'error';
export type InstallState = 'idle' | 'downloading' | 'installing' | 'error';

export interface OfferedUpdate {
  version: string;
  /** Release notes, when the release has any. */
  body: string | null;
  required: boolean;
  manualDownloadUrl: string | null;
}

export interface UpdateState {
  checkState: CheckState;
  checkError: string | null;
  update: OfferedUpdate | null;
  upgradeRequired: boolean;
  installState: InstallState;
  installError: string | null;
  downloadedBytes: number;
  totalBytes: number | null;
  /** The version the user chose "Later" for; only the banner reads it. */
  laterVersion: string | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  checkState: 'idle',
  checkError: null,
  update: null,
  upgradeRequired: false,
  installState: 'idle',
  installError: null,
  downloadedBytes: 0,
  totalBytes: null,
  laterVersion: null,
};

/** A release as the updater reports it. */
export interface ReleaseHandle {
  version: string;
  body: string | null;
  required: boolean;
  manualDownloadUrl: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export type UpdateEvent =
  | { type: 'checkStarted' }
  | { type: 'checkFound'; release: ReleaseHandle }
  | { type: 'checkNone' }
  | { type: 'checkFailed'; message: string }
  | { type: 'installStarted' }
  | { type: 'download'; download: DownloadEvent }
  | { type: 'installFailed'; message: string }
  | { type: 'unsupported' }
  | { type: 'later' };

export function installRunning(s: UpdateState): boolean {
  return s.installState === 'downloading' || s.installState === 'installing';
}

/** The next state; the same object when the event changes nothing. */
export function transition(s: UpdateState, e: UpdateEvent): UpdateState {
  switch (e.type) {
    case 'checkStarted':
      if (installRunning(s)) return s;
      return { ...s, checkState: 'checking', checkError: null };
    case 'checkFound': {
      if (installRunning(s)) return s;
      const { version, body, manualDownloadUrl } = e.release;
      return {
        ...s,
        checkState: 'available',
        update: { version, body, manualDownloadUrl, required: e.release.required || s.upgradeRequired },
      };
    }
    case 'checkNone':
      if (installRunning(s)) return s;
      return { ...s, checkState: 'up-to-date', update: null };
    case 'checkFailed':
      if (installRunning(s)) return s;
      return { ...s, checkState: 'error', checkError: e.message };
    case 'installStarted':
      if (!s.update || installRunning(s)) return s;
      return { ...s, installState: 'downloading', installError: null, downloadedBytes: 0, totalBytes: null };
    case 'download':
      if (s.installState !== 'downloading') return s;
      switch (e.download.event) {
        case 'Started':
          return { ...s, totalBytes: e.download.contentLength };
        case 'Progress':
          return { ...s, downloadedBytes: s.downloadedBytes + e.download.chunkLength };
        case 'Finished':
          return { ...s, installState: 'installing' };
      }
      return s;
    case 'installFailed':
      if (!installRunning(s)) return s;
      return { ...s, installState: 'error', installError: e.message };
    case 'unsupported':
      if (s.upgradeRequired) return s;
      return { ...s, upgradeRequired: true, update: s.update ? { ...s.update, required: true } : null };
    case 'later':
      if (!s.update || s.update.required) return s;
      return { ...s, laterVersion: s.update.version };
  }
}

/** What the store needs of the desktop shell's updater, process and opener facilities. */
export interface UpdaterBackend {
  check(timeoutMs: number): Promise<ReleaseHandle | null>;
  downloadAndInstall(version: string, onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  openUrl(url: string): Promise<boolean>;
}

export const CHECK_TIMEOUT_MS = 30_000;

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export class UpdateStore {
  private state: UpdateState;
  private readonly observers = new Set<() => void>();
  private running: Promise<void> | null = null;

  constructor(
    private readonly backend: UpdaterBackend,
    /** The service's download page: its origin followed by "/download". */
    private readonly downloadPage: () => string,
    initial: UpdateState = INITIAL_UPDATE_STATE,
  ) {
    this.state = initial;
  }

  getState = (): UpdateState => this.state;

  subscribe = (observer: () => void): (() => void) => {
    this.observers.add(observer);
    return () => this.observers.delete(observer);
  };

  private apply(e: UpdateEvent): void {
    const next = transition(this.state, e);
    if (next === this.state) return;
    this.state = next;
    for (const o of [...this.observers]) o();
  }

  /** Does nothing while an install runs; a second call joins the check in flight. */
  check = (): Promise<void> => {
    if (installRunning(this.state)) return Promise.resolve();
    if (this.running) return this.running;
    this.apply({ type: 'checkStarted' });
    const run = (async () => {
      try {
        const release = await this.backend.check(CHECK_TIMEOUT_MS);
        this.apply(release ? { type: 'checkFound', release } : { type: 'checkNone' });
      } catch (e) {
        this.apply({ type: 'checkFailed', message: messageOf(e) });
      } finally {
        this.running = null;
      }
    })();
    this.running = run;
    return run;
  };

  /** Downloads and installs the offered update, then restarts into it. */
  install = async (): Promise<void> => {
    const update = this.state.update;
    if (!update || installRunning(this.state)) return;
    this.apply({ type: 'installStarted' });
    try {
      await this.backend.downloadAndInstall(update.version, (download) => this.apply({ type: 'download', download }));
      // A package with no Finished event still got installed.
      this.apply({ type: 'download', download: { event: 'Finished' } });
      await this.backend.restart();
    } catch (e) {
      this.apply({ type: 'installFailed', message: messageOf(e) });
    }
  };

  /** The service refused this version: the first report marks the offer required and checks. */
  markUnsupported = (): void => {
    if (this.state.upgradeRequired) return;
    this.apply({ type: 'unsupported' });
    void this.check();
  };

  later = (): void => this.apply({ type: 'later' });

  openDownloadPage = (): Promise<boolean> => this.backend.openUrl(this.downloadPage());

  openManualDownload = async (): Promise<boolean> => {
    const url = this.state.update?.manualDownloadUrl;
    return url ? this.backend.openUrl(url) : false;
  };
}
