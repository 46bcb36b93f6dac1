// Failures of the preferences sync, handed to whoever shows toasts. The
// engine runs below the workspace (it starts with the account's binding), so
// it only reports; the workspace listens while it is mounted.

export const SETTINGS_SYNC_FAILED = 'Settings sync failed — changes will retry when back online';
const SHOW_AT_MOST_EVERY_MS = 60_000;

export class SettingsSyncNotices {
  private listeners = new Set<(message: string) => void>();
  private lastShown = Number.NEGATIVE_INFINITY;

  constructor(private readonly now: () => number = () => Date.now()) {}

  subscribe(listener: (message: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Every failure is logged; the notice goes out at most once a minute, since
   * a service that stays down would otherwise raise one on every edit. A
   * failure nobody is listening for does not use up the minute.
   */
  failed = (error: unknown): void => {
    console.warn(`[Settings] ${SETTINGS_SYNC_FAILED}`, error);
    const now = this.now();
    if (this.listeners.size === 0 || now - this.lastShown < SHOW_AT_MOST_EVERY_MS) return;
    this.lastShown = now;
    for (const l of [...this.listeners]) l(SETTINGS_SYNC_FAILED);
  };
}

/** The one instance of this window: the sync wiring reports, the workspace shows. */
export const settingsSyncNotices = new SettingsSyncNotices();
