// The daily writing reminder and the weekly progress report: when each is
// due, and how it reaches the writer. Checked once at start and every minute.
import { isDesktopHost } from '../platform/host';
import { accountScopedKey, storageGet, storageSet } from '../platform/storage';
import { lastWeekdayMidnight, localDateKey, WEEKDAY_INDEX, type Clock, type GoalTracker, type NotificationSettings, type GoalSettings } from './stats';

export const DAILY_REMINDER_KEY = 'songloft_daily_reminder_shown_at';
export const WEEKLY_REPORT_KEY = 'songloft_weekly_report_shown_at';
export const REMINDER_CHECK_MS = 60_000;
export const REMINDER_TEXT = 'Time to write — keep your streak going!';
export const NOTIFICATION_TITLE = 'Songloft Zez';

/** "9:00" and "09:00" are times; "9" or "25:00" are not. */
export function parseReminderTime(text: string): { hours: number; minutes: number } | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  if (hours > 23 || minutes > 59) return null;
  return { hours, minutes };
}

function parseShownAt(text: string | null): number | null {
  if (text === null) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

export function dailyReminderDue(n: NotificationSettings, now: number, lastShown: string | null): boolean {
  if (!n.enabled || !n.dailyWritingReminder) return false;
  const time = parseReminderTime(n.dailyReminderTime);
  if (!time) return false;
  const d = new Date(now);
  const at = new Date(d.getFullYear(), d.getMonth(), d.getDate(), time.hours, time.minutes).getTime();
  if (now < at) return false;
  const shown = parseShownAt(lastShown);
  return shown === null || localDateKey(shown) !== localDateKey(now);
}

export function weeklyReportDue(n: NotificationSettings, now: number, lastShown: string | null): boolean {
  if (!n.enabled || !n.weeklyProgressReport) return false;
  const since = lastWeekdayMidnight(now, WEEKDAY_INDEX[n.weeklyReportDay] ?? 1).getTime();
  const shown = parseShownAt(lastShown);
  return shown === null || shown < since;
}

export const weeklyReportText = (words: number, songs: number) =>
  `This week: ${words} words, ${songs} song${songs === 1 ? '' : 's'} created.`;

export interface ReminderDeps {
  accountId: string;
  tracker: GoalTracker;
  notifications: NotificationSettings;
  goals: GoalSettings;
  toast: (kind: 'info', message: string) => void;
  clock?: Clock;
  /** The desktop notification; defaults to the web view's Notification API. */
  notify?: (title: string, body: string) => 'shown' | 'not-granted';
}

/**
 * Inside the desktop host the web view's notifications become the desktop's
 * own. A plain browser tab is where the writer already is, so it gets a toast.
 */
export function desktopNotify(title: string, body: string): 'shown' | 'not-granted' {
  if (!isDesktopHost() || typeof Notification === 'undefined') return 'not-granted';
  if (Notification.permission === 'granted') {
    try {
      new Notification(title, { body });
      return 'shown';
    } catch (e) {
      // The reminder is already marked as shown today: it must still reach the writer somehow.
      console.warn('[Goals] desktop notification failed', e);
      return 'not-granted';
    }
  }
  if (Notification.permission === 'default') {
    void Notification.requestPermission().catch((e) => console.warn('[Goals] notification permission request failed', e));
  }
  return 'not-granted';
}

/** One check of both; returns what was shown, for the log and the tests. */
export function checkReminders(d: ReminderDeps): string[] {
  const now = (d.clock ?? Date.now)();
  const shown: string[] = [];
  const dailyKey = accountScopedKey(DAILY_REMINDER_KEY, d.accountId);
  if (dailyReminderDue(d.notifications, now, storageGet(dailyKey))) {
    storageSet(dailyKey, new Date(now).toISOString());
    if ((d.notify ?? desktopNotify)(NOTIFICATION_TITLE, REMINDER_TEXT) !== 'shown') d.toast('info', REMINDER_TEXT);
    shown.push(REMINDER_TEXT);
  }
  const weeklyKey = accountScopedKey(WEEKLY_REPORT_KEY, d.accountId);
  if (weeklyReportDue(d.notifications, now, storageGet(weeklyKey))) {
    storageSet(weeklyKey, new Date(now).toISOString());
    const p = d.tracker.progress(d.goals);
    const text = weeklyReportText(p.weekWords, p.weekSongs);
    d.toast('info', text);
    shown.push(text);
  }
  return shown;
}
