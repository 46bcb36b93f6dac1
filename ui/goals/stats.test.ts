import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import {
  GOALS_STATS_KEY,
  GoalTracker,
  MAX_DAYS,
  computeProgress,
  dropTracker,
  localDateKey,
  parseStats,
  songMilestone,
  trackerFor,
  wordMilestone,
  wordMilestoneText,
  type GoalSettings,
  type GoalStats,
} from './stats';

const MIN = 60_000;
const originalTz = process.env.TZ;
// The case tables below are built when the file loads, so the zone is set before them.
process.env.TZ = 'Europe/Berlin';

function clock(start: string) {
  let now = new Date(start).getTime();
  return {
    now: () => now,
    set: (iso: string) => (now = new Date(iso).getTime()),
    advance: (ms: number) => (now += ms),
  };
}

const goals = (over: Partial<GoalSettings> = {}): GoalSettings => ({ ...freshDefaults().goals, ...over });
const stored = (account: string): GoalStats => JSON.parse(localStorage.getItem(`${GOALS_STATS_KEY}:${account}`)!);

beforeEach(() => {
  localStorage.clear();
  process.env.TZ = 'Europe/Berlin';
  dropTracker();
});
afterAll(() => {
  process.env.TZ = originalTz;
});

describe('recording words', () => {
  it('starts a new session after the idle timeout and adds active time within it', () => {
    const c = clock('2026-03-10T10:00:00');
    const t = new GoalTracker('acct', c.now);
    t.recordWords(10, 30);
    c.advance(31 * MIN);
    t.recordWords(5, 30);
    expect(stored('acct').days['2026-03-10']).toEqual({ words: 15, sessions: 2, activeMs: 0, songsCreated: 0 });
    c.advance(29 * MIN);
    t.recordWords(5, 30);
    expect(stored('acct').days['2026-03-10']).toMatchObject({ words: 20, sessions: 2, activeMs: 29 * MIN });
    expect(t.progress(goals({ dailySessionGoal: 58 }))).toMatchObject({ todaySessionMinutes: 29, dailySessionProgress: 0.5 });
  });

  it('ignores a save that removed words or changed none, and keeps the session clock where it was', () => {
    const c = clock('2026-03-10T10:00:00');
    const t = new GoalTracker('acct', c.now);
    t.recordWords(40, 30);
    const before = localStorage.getItem(`${GOALS_STATS_KEY}:acct`);
    c.advance(10 * MIN);
    t.recordWords(-12, 30);
    t.recordWords(0, 30);
    t.recordWords(Number.NaN, 30);
    expect(localStorage.getItem(`${GOALS_STATS_KEY}:acct`)).toBe(before);
    c.advance(25 * MIN);
    // 35 minutes since the last counted save: the deletion did not keep the session alive.
    t.recordWords(1, 30);
    expect(stored('acct').days['2026-03-10']).toMatchObject({ words: 41, sessions: 2 });
  });

  it('treats an idle timeout below one minute as one minute', () => {
    const c = clock('2026-03-10T10:00:00');
    const t = new GoalTracker('acct', c.now);
    t.recordWords(1, 0);
    c.advance(50_000);
    t.recordWords(1, 0);
    expect(stored('acct').days['2026-03-10']).toMatchObject({ sessions: 1, activeMs: 50_000 });
  });

  it('puts words on the local calendar day, across midnight and a time-zone change', () => {
    const c = clock('2026-03-10T23:50:00+01:00');
    const t = new GoalTracker('acct', c.now);
    t.recordWords(10, 30);
    c.advance(20 * MIN); // 00:10 in Berlin: the next day, same session
    t.recordWords(7, 30);
    expect(Object.fromEntries(Object.entries(stored('acct').days).map(([k, d]) => [k, d.words]))).toEqual({ '2026-03-10': 10, '2026-03-11': 7 });
    expect(stored('acct').days['2026-03-11']).toMatchObject({ sessions: 0, activeMs: 20 * MIN });

    // The writer flies west: the same instant is still the 10th in New York.
    process.env.TZ = 'America/New_York';
    c.advance(MIN);
    t.recordWords(3, 30);
    expect(localDateKey(c.now())).toBe('2026-03-10');
    expect(stored('acct').days['2026-03-10']!.words).toBe(13);
    expect(t.progress(goals())).toMatchObject({ todayWords: 13, totalWords: 20 });
  });

  it('keeps at most 400 day records, dropping the oldest dates', () => {
    const seeded: GoalStats = { days: {}, totalWords: 0, lastActivityAt: null };
    for (let i = 0; i < MAX_DAYS; i++) seeded.days[localDateKey(new Date(2024, 0, 1 + i, 12).getTime())] = { words: 1, sessions: 1, activeMs: 0, songsCreated: 0 };
    localStorage.setItem(`${GOALS_STATS_KEY}:acct`, JSON.stringify(seeded));
    const t = new GoalTracker('acct', () => new Date(2026, 5, 1, 12).getTime());
    t.recordWords(5, 30);
    const keys = Object.keys(stored('acct').days).sort();
    expect(keys).toHaveLength(MAX_DAYS);
    expect(keys[0]).toBe(localDateKey(new Date(2024, 0, 2, 12).getTime()));
    expect(keys.at(-1)).toBe('2026-06-01');
  });

  it('counts songs created on the day they were first saved', () => {
    const c = clock('2026-03-10T10:00:00');
    const t = new GoalTracker('acct', c.now);
    t.recordSongCreated();
    t.recordSongCreated();
    expect(stored('acct').days['2026-03-10']!.songsCreated).toBe(2);
    expect(t.progress(goals({ weeklySongGoal: 4 }))).toMatchObject({ weekSongs: 2, weeklySongProgress: 0.5 });
  });
});

describe('reading stored statistics', () => {
  it.each([
    ['missing', null, { days: {}, totalWords: 0, lastActivityAt: null }],
    ['unparsable', '{"days":', { days: {}, totalWords: 0, lastActivityAt: null }],
    ['an array', '[1,2]', { days: {}, totalWords: 0, lastActivityAt: null }],
    [
      'one wrong field keeps the others',
      JSON.stringify({ days: { '2026-01-02': { words: 3, sessions: 'x', activeMs: 5, songsCreated: 1 } }, totalWords: '9', lastActivityAt: 42 }),
      { days: { '2026-01-02': { words: 3, sessions: 0, activeMs: 5, songsCreated: 1 } }, totalWords: 0, lastActivityAt: 42 },
    ],
    ['days of the wrong type', JSON.stringify({ days: [1], totalWords: 7, lastActivityAt: 'yesterday' }), { days: {}, totalWords: 7, lastActivityAt: null }],
  ])('%s', (_name, text, expected) => {
    expect(parseStats(text)).toEqual(expected);
  });
});

describe('progress', () => {
  const day = (words: number, sessions = 1, songsCreated = 0) => ({ words, sessions, activeMs: 0, songsCreated });
  // Wednesday 2026-03-11, noon in Berlin.
  const now = new Date('2026-03-11T12:00:00+01:00').getTime();

  it.each([
    ['today counts with yesterday', { '2026-03-11': day(5), '2026-03-10': day(3, 2), '2026-03-09': day(1) }, 3, 4],
    ['a day with no words yet today does not break it', { '2026-03-10': day(3), '2026-03-09': day(1) }, 2, 2],
    ['a skipped day ends it', { '2026-03-11': day(5), '2026-03-09': day(1), '2026-03-08': day(1) }, 1, 1],
    ['a day record without words ends it too', { '2026-03-11': day(5), '2026-03-10': day(0, 3), '2026-03-09': day(4) }, 1, 1],
    ['nothing yesterday or today is no streak', { '2026-03-09': day(9) }, 0, 0],
  ])('streak: %s', (_name, days, streakDays, streakSessions) => {
    const p = computeProgress({ days, totalWords: 0, lastActivityAt: null }, goals(), now);
    expect([p.streakDays, p.streakSessions]).toEqual([streakDays, streakSessions]);
  });

  it('walks the streak through the day the clocks go forward', () => {
    // Berlin's 29 March 2026 has 23 hours; stepping back 24 hours from the 30th lands on the 28th.
    const days = { '2026-03-30': day(1), '2026-03-29': day(1), '2026-03-28': day(1) };
    const p = computeProgress({ days, totalWords: 0, lastActivityAt: null }, goals(), new Date('2026-03-30T00:30:00+02:00').getTime());
    expect(p.streakDays).toBe(3);
  });

  it.each([
    // Week of Wednesday 11 March: Monday start covers 9–11, Sunday start 8–11; the future 12th never counts.
    ['monday', 7, 2],
    ['sunday', 107, 3],
  ] as const)('the week starting %s sums its days so far', (resetDay, weekWords, weekSongs) => {
    const days = {
      '2026-03-07': day(1000, 1, 1),
      '2026-03-08': day(100, 1, 1),
      '2026-03-09': day(4, 1, 1),
      '2026-03-11': day(3, 1, 1),
      '2026-03-12': day(50, 1, 5),
    };
    const p = computeProgress({ days, totalWords: 0, lastActivityAt: null }, goals({ goalResetDay: resetDay, weeklyWordCountGoal: 14 }), now);
    expect([p.weekWords, p.weekSongs]).toEqual([weekWords, weekSongs]);
    expect(p.weeklyWordProgress).toBe(Math.min(1, weekWords / 14));
  });

  it('a week starts on its reset day itself', () => {
    const monday = new Date('2026-03-09T08:00:00+01:00').getTime();
    const days = { '2026-03-08': day(100), '2026-03-09': day(4) };
    expect(computeProgress({ days, totalWords: 0, lastActivityAt: null }, goals(), monday).weekWords).toBe(4);
  });

  it('reports no progress for a goal that is off, and caps a goal passed at 1', () => {
    const p = computeProgress({ days: { '2026-03-11': day(300) }, totalWords: 300, lastActivityAt: null }, goals({ dailyWordCountGoal: 250 }), now);
    expect(p).toMatchObject({ todayWords: 300, dailyWordProgress: 1, dailySessionProgress: null, weeklyWordProgress: null, weeklySongProgress: null, totalWords: 300 });
  });
});

describe('milestones', () => {
  const n = { ...freshDefaults().notifications, wordCountMilestone: true, wordCountMilestoneInterval: 1000, songMilestoneInterval: 10 };
  it.each([
    ['crossing one', n, 990, 1010, 1000],
    ['crossing two announces only the higher', n, 900, 3100, 3000],
    ['landing exactly on it', n, 999, 1000, 1000],
    ['staying within an interval', n, 1001, 1999, null],
    ['going down', n, 2100, 1900, null],
    ['master switch off', { ...n, enabled: false }, 990, 1010, null],
    ['milestone switch off', { ...n, wordCountMilestone: false }, 990, 1010, null],
    ['interval 0', { ...n, wordCountMilestoneInterval: 0 }, 990, 1010, null],
  ])('words: %s', (_name, settings, before, after, expected) => {
    expect(wordMilestone(settings, before, after)).toBe(expected);
  });

  it('songs follow the same rule with their own switch and interval', () => {
    expect(songMilestone(n, 9, 10)).toBe(10);
    expect(songMilestone(n, 10, 11)).toBeNull();
    expect(songMilestone({ ...n, songMilestoneNotification: false }, 9, 10)).toBeNull();
  });

  it('writes the count with thousands separators', () => {
    expect(wordMilestoneText(10000)).toBe('🎉 10,000 words written — milestone reached!');
  });
});

describe('the tracker of the process', () => {
  it('is replaced when another account asks and keeps each account apart', () => {
    const a = trackerFor('a', () => new Date('2026-03-10T10:00:00').getTime());
    expect(trackerFor('a')).toBe(a);
    a.recordWords(5, 30);
    const b = trackerFor('b', () => new Date('2026-03-10T10:00:00').getTime());
    expect(b).not.toBe(a);
    expect(b.totalWords()).toBe(0);
    expect(trackerFor('b')).toBe(b);
    dropTracker();
    expect(trackerFor('a', () => 0).totalWords()).toBe(5);
  });
});
