// Writing progress, counted on this device per account from the words each
// save adds. Nothing here goes to the service: the numbers describe one
// writer's habit on one machine, and a sync would only double-count them.
import { accountScopedKey, onStorageKeyChange, storageGet, storageSet } from '../platform/storage';
import type { Preferences } from '../settings/preferences';

export const GOALS_STATS_KEY = 'songloft_goals_stats';
export const MAX_DAYS = 400;

export interface DayRecord {
  words: number;
  sessions: number;
  activeMs: number;
  songsCreated: number;
}

export interface GoalStats {
  days: Record<string, DayRecord>;
  totalWords: number;
  lastActivityAt: number | null;
}

/** Milliseconds since the epoch; tests pass their own. */
export type Clock = () => number;

export type GoalSettings = Preferences['goals'];

const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function emptyStats(): GoalStats {
  return { days: {}, totalWords: 0, lastActivityAt: null };
}

/**
 * Reads a stored record field by field: one damaged field costs only itself,
 * so a bad `totalWords` does not throw away a year of day records.
 */
export function parseStats(text: string | null): GoalStats {
  const stats = emptyStats();
  if (text === null) return stats;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return stats;
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return stats;
  const r = raw as Record<string, unknown>;
  if (typeof r.days === 'object' && r.days !== null && !Array.isArray(r.days)) {
    for (const [date, day] of Object.entries(r.days as Record<string, unknown>)) {
      if (!DATE_KEY.test(date) || typeof day !== 'object' || day === null) continue;
      const d = day as Record<string, unknown>;
      stats.days[date] = {
        words: num(d.words) ? d.words : 0,
        sessions: num(d.sessions) ? d.sessions : 0,
        activeMs: num(d.activeMs) ? d.activeMs : 0,
        songsCreated: num(d.songsCreated) ? d.songsCreated : 0,
      };
    }
  }
  if (num(r.totalWords)) stats.totalWords = r.totalWords;
  if (num(r.lastActivityAt)) stats.lastActivityAt = r.lastActivityAt;
  return stats;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The local calendar date of an instant, as the key of its day record. */
export function localDateKey(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/**
 * Calendar arithmetic on local dates. Walking back by 24 hours would skip or
 * repeat a date on the days clocks change, so it goes through the calendar.
 */
export function shiftDateKey(key: string, days: number): string {
  const [y, m, d] = key.split('-').map(Number) as [number, number, number];
  const date = new Date(y, m - 1, d + days, 12);
  return localDateKey(date.getTime());
}

/** Local midnight of the most recent given weekday (0 = Sunday), today included. */
export function lastWeekdayMidnight(ms: number, weekday: number): Date {
  const d = new Date(ms);
  const back = (d.getDay() - weekday + 7) % 7;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - back);
}

export const WEEKDAY_INDEX: Record<string, number> = {
  sunday: 0,
  monday: 1,
  tuesday: 2,
  wednesday: 3,
  thursday: 4,
  friday: 5,
  saturday: 6,
};

function dayFor(stats: GoalStats, key: string): DayRecord {
  let day = stats.days[key];
  if (!day) {
    day = { words: 0, sessions: 0, activeMs: 0, songsCreated: 0 };
    stats.days[key] = day;
    const keys = Object.keys(stats.days).sort();
    for (let i = 0; i < keys.length - MAX_DAYS; i++) delete stats.days[keys[i]!];
  }
  return day;
}

/** A goal's share reached, or null when the goal is off. */
export function goalProgress(value: number, goal: number): number | null {
  return goal > 0 ? Math.min(1, value / goal) : null;
}

export interface Progress {
  todayWords: number;
  dailyWordProgress: number | null;
  todaySessionMinutes: number;
  dailySessionProgress: number | null;
  weekWords: number;
  weeklyWordProgress: number | null;
  weekSongs: number;
  weeklySongProgress: number | null;
  streakDays: number;
  streakSessions: number;
  totalWords: number;
}

export function computeProgress(stats: GoalStats, goals: GoalSettings, now: number): Progress {
  const today = localDateKey(now);
  const day = stats.days[today];

  const start = localDateKey(lastWeekdayMidnight(now, goals.goalResetDay === 'sunday' ? 0 : 1).getTime());
  let weekWords = 0;
  let weekSongs = 0;
  // From the reset day up to today: the days after today are not part of it yet.
  for (let key = start, i = 0; i < 7 && key <= today; key = shiftDateKey(key, 1), i++) {
    weekWords += stats.days[key]?.words ?? 0;
    weekSongs += stats.days[key]?.songsCreated ?? 0;
  }

  // A day with nothing written yet does not break the streak; it just has not started.
  let key = (day?.words ?? 0) > 0 ? today : shiftDateKey(today, -1);
  let streakDays = 0;
  let streakSessions = 0;
  for (;;) {
    const d = stats.days[key];
    if (!d || d.words <= 0) break;
    streakDays++;
    streakSessions += d.sessions;
    key = shiftDateKey(key, -1);
  }

  const todayWords = day?.words ?? 0;
  const todaySessionMinutes = Math.round((day?.activeMs ?? 0) / 60_000);
  return {
    todayWords,
    dailyWordProgress: goalProgress(todayWords, goals.dailyWordCountGoal),
    todaySessionMinutes,
    dailySessionProgress: goalProgress(todaySessionMinutes, goals.dailySessionGoal),
    weekWords,
    weeklyWordProgress: goalProgress(weekWords, goals.weeklyWordCountGoal),
    weekSongs,
    weeklySongProgress: goalProgress(weekSongs, goals.weeklySongGoal),
    streakDays,
    streakSessions,
    totalWords: stats.totalWords,
  };
}

/**
 * One account's progress on this device. Every change is written through at
 * once: another window of the same account may be counting too, so each
 * change starts from what is stored rather than from a copy held here.
 */
export class GoalTracker {
  readonly key: string;
  private listeners = new Set<() => void>();
  private version = 0;

  constructor(
    readonly accountId: string,
    private readonly clock: Clock = Date.now,
  ) {
    this.key = accountScopedKey(GOALS_STATS_KEY, accountId);
  }

  read(): GoalStats {
    return parseStats(storageGet(this.key));
  }

  private write(stats: GoalStats): void {
    storageSet(this.key, JSON.stringify(stats));
    this.version++;
    for (const l of this.listeners) l();
  }

  /** Words a save added; a save that removed words counts for nothing. */
  recordWords(added: number, idleMinutes: number): void {
    if (!(added > 0)) return;
    const now = this.clock();
    const stats = this.read();
    const day = dayFor(stats, localDateKey(now));
    const last = stats.lastActivityAt;
    if (last === null || now - last > Math.max(1, idleMinutes) * 60_000) day.sessions += 1;
    else day.activeMs += now - last;
    day.words += added;
    stats.totalWords += added;
    stats.lastActivityAt = now;
    this.write(stats);
  }

  recordSongCreated(): void {
    const stats = this.read();
    dayFor(stats, localDateKey(this.clock())).songsCreated += 1;
    this.write(stats);
  }

  progress(goals: GoalSettings): Progress {
    return computeProgress(this.read(), goals, this.clock());
  }

  totalWords(): number {
    return this.read().totalWords;
  }

  /** For views: fires on this tracker's writes and on another window's writes to the same record. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    const off = onStorageKeyChange(this.key, () => {
      this.version++;
      listener();
    });
    return () => {
      this.listeners.delete(listener);
      off();
    };
  };

  getVersion = (): number => this.version;
}

let current: GoalTracker | null = null;

/** The one tracker of the process; a different account replaces it. */
export function trackerFor(accountId: string, clock?: Clock): GoalTracker {
  if (current === null || current.accountId !== accountId) current = new GoalTracker(accountId, clock);
  return current;
}

/** Sign-out: nothing of the last account's progress stays reachable. */
export function dropTracker(): void {
  current = null;
}

export type NotificationSettings = Preferences['notifications'];

function milestone(enabled: boolean, on: boolean, interval: number, before: number, after: number): number | null {
  if (!enabled || !on || !(interval > 0) || !(after > before)) return null;
  const reached = Math.floor(after / interval);
  return reached > Math.floor(before / interval) ? reached * interval : null;
}

/** The highest word milestone a save crossed, if any. */
export function wordMilestone(n: NotificationSettings, before: number, after: number): number | null {
  return milestone(n.enabled, n.wordCountMilestone, n.wordCountMilestoneInterval, before, after);
}

export function songMilestone(n: NotificationSettings, before: number, after: number): number | null {
  return milestone(n.enabled, n.songMilestoneNotification, n.songMilestoneInterval, before, after);
}

export const wordMilestoneText = (count: number) => `🎉 ${count.toLocaleString('en-US')} words written — milestone reached!`;
export const songMilestoneText = (number: number) => `🎉 Song #${number} created — milestone reached!`;
