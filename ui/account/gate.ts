// The account-sync gate as a state machine:
//   preparing → ready | session-changed | failed
//   preparing | ready → closed-elsewhere
//   ready → signing-out → signed-out
// A fresh gate is made for each signed-in account id; every sign-out goes
// through it so that local data is kept or deleted by the same rules.
import { valueWithin } from '../platform/async';
import { accountScopedKey, storageRemove } from '../platform/storage';
import { revokeCloudTokens } from './cloudTokens';
import { currentBinding } from '../settings/binding';
import { deleteAccountDatabase, hasPendingWork, LAST_SONG_KEY, type ClosedReason } from './localDb';
import { acquirePreparation, GOALS_KEY, type Preparation, type PreparedAccount } from './preparation';
import { deleteRecordingsWithin } from './recordings';
import { queryClient, setSessionEndedHandler } from './serviceClient';
import { signOutSession } from './session';
import { BANNER_DISMISSED_KEY } from './VerificationBanner';

const FLUSH_LIMIT_MS = 5000;
const COLLECT_LIMIT_MS = 2000;
const RECORDINGS_LIMIT_MS = 5000;

export type GatePhase =
  | { name: 'preparing' }
  | { name: 'ready'; prepared: PreparedAccount }
  | { name: 'signing-out' }
  | { name: 'session-changed' }
  | { name: 'closed-elsewhere'; reason: ClosedReason | 'unknown' }
  | { name: 'failed'; error: unknown }
  | { name: 'signed-out' };

function accountKeys(accountId: string): string[] {
  return [
    'songloft_preferences',
    'songloft_preferences_meta',
    GOALS_KEY,
    'songloft:rhyme:recent',
    'songloft_daily_reminder_shown_at',
    'songloft_weekly_report_shown_at',
    'songloft_last_auto_backup_at',
    LAST_SONG_KEY,
  ].map((k) => accountScopedKey(k, accountId));
}

export interface GateOptions {
  /** Runs once the session is over (the sign-in screen follows). */
  onFinished?: () => void;
  /** Wraps session sign-out; tests observe it. */
  endSession?: () => void;
}

export class AccountGate {
  private phase: GatePhase = { name: 'preparing' };
  private listeners = new Set<() => void>();
  private preparation: Preparation | null = null;
  private releasePreparation: (() => void) | null = null;
  private signingOut: Promise<void> | null = null;
  private finished = false;
  private unregisterHandler: (() => void) | null = null;
  private unsubscribeClosed: (() => void) | null = null;

  constructor(
    readonly accountId: string,
    private readonly options: GateOptions = {},
  ) {}

  getPhase = (): GatePhase => this.phase;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private setPhase(phase: GatePhase): void {
    this.phase = phase;
    for (const l of [...this.listeners]) l();
  }

  start(): void {
    if (this.preparation) return;
    const { preparation, release } = acquirePreparation(this.accountId);
    this.preparation = preparation;
    this.releasePreparation = release;
    this.unregisterHandler = setSessionEndedHandler(() => void this.signOut(true));
    this.unsubscribeClosed = preparation.onClosedElsewhere((reason) => this.closedElsewhere(reason));
    preparation.result.then(
      (prepared) => {
        if (this.phase.name !== 'preparing') return;
        if (prepared.sessionChanged) {
          this.setPhase({ name: 'session-changed' });
          void preparation.close();
        } else {
          this.setPhase({ name: 'ready', prepared });
        }
      },
      (error) => {
        if (this.phase.name !== 'preparing') return;
        this.setPhase({ name: 'failed', error });
        // A retry makes a new gate; it must start a fresh preparation, not join this failed one.
        void preparation.close();
      },
    );
  }

  /** A rendering failure caused by a closed database ends up here too. */
  closedElsewhere(reason: ClosedReason | 'unknown' = 'unknown'): void {
    if (this.phase.name !== 'preparing' && this.phase.name !== 'ready') return;
    this.setPhase({ name: 'closed-elsewhere', reason });
    void this.preparation?.close();
  }

  /** Lets go of the preparation; a later `start` (a remount) takes it up again if it is still open. */
  dispose(): void {
    this.unregisterHandler?.();
    this.unsubscribeClosed?.();
    this.releasePreparation?.();
    this.releasePreparation = null;
    this.unregisterHandler = null;
    this.unsubscribeClosed = null;
    this.preparation = null;
  }

  private finish(): void {
    if (this.finished) return;
    this.finished = true;
    (this.options.endSession ?? signOutSession)();
    queryClient.clear();
    this.setPhase({ name: 'signed-out' });
    this.options.onFinished?.();
  }

  private async collectSongIds(prepared: PreparedAccount): Promise<string[]> {
    return valueWithin(prepared.account.songs.allIds(), COLLECT_LIMIT_MS, [] as string[]);
  }

  signOut(sessionEnded = false): Promise<void> {
    if (this.signingOut) return this.signingOut;
    if (this.phase.name === 'failed') {
      // Preparation failed, so there is no engine to flush and no telling what is unsent: the local data stays for the next sign-in.
      this.signingOut = Promise.resolve().then(() => {
        revokeCloudTokens(this.accountId);
        this.finish();
      });
      return this.signingOut;
    }
    if (this.phase.name !== 'ready') {
      // The session can end while the gate shows a notice; the user must still land signed out.
      if (sessionEnded && (this.phase.name === 'session-changed' || this.phase.name === 'closed-elsewhere')) {
        this.signingOut = Promise.resolve().then(() => this.finish());
        return this.signingOut;
      }
      return Promise.resolve();
    }
    const prepared = this.phase.prepared;
    const preparation = this.preparation;
    this.signingOut = (async () => {
      if (!sessionEnded) {
        await valueWithin(Promise.all(prepared.engines.map((e) => e.flushNow().catch(() => null))), FLUSH_LIMIT_MS, null);
      }
      const now = this.phase;
      if (now.name === 'session-changed' || now.name === 'closed-elsewhere') {
        revokeCloudTokens(this.accountId);
        this.finish();
        return;
      }
      if (now.name !== 'ready') return;
      this.setPhase({ name: 'signing-out' });
      revokeCloudTokens(this.accountId);
      const binding = currentBinding();
      let songIds: string[] = [];
      if (binding.accountId === this.accountId && !binding.store.getSnapshot().recording.keepRecordingsAfterSession) {
        songIds = await this.collectSongIds(prepared);
      }
      const pending = await hasPendingWork(prepared.account.db);
      await preparation?.close();
      if (!pending) await deleteAccountDatabase(this.accountId, false);
      // Unsent song changes keep the account's database, not its takes: the user asked for those to end with the session.
      await deleteRecordingsWithin(songIds, RECORDINGS_LIMIT_MS, 'sign-out');
      this.finish();
    })();
    return this.signingOut;
  }

  /** After the account was deleted on the service: nothing of it may stay on this machine. */
  async wipeAndSignOut(): Promise<void> {
    const preparation = this.preparation;
    try {
      const prepared = this.phase.name === 'ready' ? this.phase.prepared : await preparation?.result.catch(() => null);
      if (this.signingOut) await this.signingOut.catch(() => {});
      this.setPhase({ name: 'signing-out' });
      const removeKeys = () => {
        revokeCloudTokens(this.accountId);
        for (const k of accountKeys(this.accountId)) storageRemove(k);
        storageRemove(accountScopedKey(BANNER_DISMISSED_KEY, this.accountId), 'session');
      };
      removeKeys();
      const songIds = prepared ? await this.collectSongIds(prepared) : [];
      await preparation?.close();
      removeKeys(); // the binding's last write may have landed after the first pass
      await deleteAccountDatabase(this.accountId, true);
      await deleteRecordingsWithin(songIds, RECORDINGS_LIMIT_MS, 'account wipe');
      removeKeys();
    } catch (e) {
      console.warn('[Sync] wiping local data failed', e);
    }
    this.finish();
  }
}
