import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backedUpMessage, backupTarget, scheduledBackupDue, type BackupPrefs } from './schedule';
import { BackupScheduler, type BackupCalls } from './scheduler';
import { setLockManagerForTests } from '../platform/locks';

const DAY = 24 * 3600_000;
const NOW = Date.parse('2026-12-16T12:00:00Z');
const prefs = (over: Partial<BackupPrefs> = {}): BackupPrefs => ({ autoBackup: true, backupFrequency: 'daily', backupProvider: 'dropbox', backupLocationPath: '/Songs', ...over });

describe('when a scheduled backup is due', () => {
  it.each([
    ['weekly, 6 days ago', prefs({ backupFrequency: 'weekly' }), NOW - 6 * DAY, false],
    ['weekly, 7 days ago', prefs({ backupFrequency: 'weekly' }), NOW - 7 * DAY, true],
    ['hourly, 59 minutes ago', prefs({ backupFrequency: 'hourly' }), NOW - 59 * 60_000, false],
    ['daily, never', prefs(), null, true],
    ['daily, unreadable time', prefs(), 'garbage', true],
    ['daily, but automatic backups off', prefs({ autoBackup: false }), null, false],
    ['manual', prefs({ backupFrequency: 'manual' }), null, false],
    ['on save', prefs({ backupFrequency: 'on-save' }), null, false],
    ['as you write', prefs({ backupFrequency: 'realtime' }), null, false],
  ])('%s → %s', (_name, p, last, due) => {
    expect(scheduledBackupDue(p, last === null ? null : String(last), NOW)).toBe(due);
  });

  it('words the count and leaves out an empty folder', () => {
    expect([0, 1, 2].map(backedUpMessage)).toEqual(['Backed up 0 songs', 'Backed up 1 song', 'Backed up 2 songs']);
    expect(backupTarget(prefs({ backupLocationPath: '' }))).toEqual({ provider: 'dropbox' });
  });
});

describe('BackupScheduler', () => {
  let calls: BackupCalls & { backup: ReturnType<typeof vi.fn>; backupAll: ReturnType<typeof vi.fn> };
  let notices: string[];
  let current: BackupPrefs;
  const make = (accountId = 'acct') => new BackupScheduler({ accountId, prefs: () => current, calls, notify: (m) => notices.push(m), now: () => Date.now() });

  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    calls = { backup: vi.fn(async () => undefined), backupAll: vi.fn(async () => ({ succeeded: 3 })) };
    notices = [];
    current = prefs({ backupFrequency: 'on-save' });
  });
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
  });

  it('turns saves of one song within 5 seconds into one backup, per song, with the chosen folder', async () => {
    const s = make();
    s.songSaved('a');
    await vi.advanceTimersByTimeAsync(2000);
    s.songSaved('a');
    s.songSaved('b');
    await vi.advanceTimersByTimeAsync(4000);
    s.songSaved('a');
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls.backup.mock.calls).toEqual([[{ songId: 'b', provider: 'dropbox', basePath: '/Songs' }]]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.backup.mock.calls.map((c) => c[0].songId)).toEqual(['b', 'a']);
    expect(notices).toEqual(['Song backed up', 'Song backed up']);
  });

  it('does nothing on save unless the frequency says so, logs a failure, and drops pending timers when closed', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    current = prefs({ backupFrequency: 'daily' });
    const s = make();
    s.songSaved('a');
    await vi.advanceTimersByTimeAsync(6000);
    expect(calls.backup).not.toHaveBeenCalled();

    current = prefs({ backupFrequency: 'realtime' });
    calls.backup.mockRejectedValueOnce(new Error('Dropbox: the drive is full'));
    s.songSaved('a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(notices).toEqual([]);
    expect(errors).toHaveBeenCalled();

    s.songSaved('a');
    s.dispose();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.backup).toHaveBeenCalledTimes(1);
    errors.mockRestore();
  });

  it('backs everything up at start when due, stores the time, then waits out the interval; a failure is retried at the next check', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    current = prefs({ backupFrequency: 'hourly' });
    calls.backupAll.mockRejectedValueOnce(new Error('Token expired'));
    const s = make();
    s.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.backupAll).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('songloft_last_auto_backup_at:acct')).toBeNull();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(calls.backupAll).toHaveBeenCalledTimes(2);
    expect(calls.backupAll.mock.calls[1]![0]).toEqual({ provider: 'dropbox', basePath: '/Songs' });
    expect(localStorage.getItem('songloft_last_auto_backup_at:acct')).toBe(String(NOW + 10 * 60_000));
    expect(notices).toEqual(['Backed up 3 songs']);
    // Not due again until an hour after the stored time.
    // Checks at 20…60 minutes find it not due; the one at 70 minutes, an hour after the stored time, runs.
    await vi.advanceTimersByTimeAsync(50 * 60_000);
    expect(calls.backupAll).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(calls.backupAll).toHaveBeenCalledTimes(3);
    s.dispose();
    errors.mockRestore();
  });

  it('never runs two scheduled backups at once in the window, and is quiet about an empty library', async () => {
    current = prefs({ backupFrequency: 'daily' });
    let finish!: (v: { succeeded: number }) => void;
    calls.backupAll.mockImplementationOnce(() => new Promise((r) => (finish = r)));
    const a = make('acct');
    const b = make('acct');
    const first = a.check();
    expect(await b.check()).toBe(false);
    expect(await a.check()).toBe(false);
    finish({ succeeded: 0 });
    expect(await first).toBe(true);
    expect(calls.backupAll).toHaveBeenCalledTimes(1);
    expect(notices).toEqual([]);
  });

  it('leaves the library to another window whose run holds the account\'s lock', async () => {
    current = prefs({ backupFrequency: 'daily' });
    const held = new Set(['songloft_backup_all:acct']);
    const asked: string[] = [];
    setLockManagerForTests({
      request: async (name, _options, callback) => {
        asked.push(name);
        return callback(held.has(name) ? null : { name });
      },
    });
    try {
      expect(await make('acct').check()).toBe(false);
      expect(calls.backupAll).not.toHaveBeenCalled();
      held.clear();
      expect(await make('acct').check()).toBe(true);
      expect(calls.backupAll).toHaveBeenCalledTimes(1);
      expect(asked).toEqual(['songloft_backup_all:acct', 'songloft_backup_all:acct']);
    } finally {
      setLockManagerForTests(undefined);
    }
  });
});
