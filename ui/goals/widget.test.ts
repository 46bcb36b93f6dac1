import { describe, expect, it } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import type { GoalSettings, Progress } from './stats';
import { dailyGoalHit, widgetPlacement, widgetRows } from './widget';

const g = (over: Partial<GoalSettings> = {}): GoalSettings => ({ ...freshDefaults().goals, ...over });
const p = (over: Partial<Progress> = {}): Progress => ({
  todayWords: 0,
  dailyWordProgress: null,
  todaySessionMinutes: 0,
  dailySessionProgress: null,
  weekWords: 0,
  weeklyWordProgress: null,
  weekSongs: 0,
  weeklySongProgress: null,
  streakDays: 0,
  streakSessions: 0,
  totalWords: 0,
  ...over,
});

describe('goals widget', () => {
  it.each([
    ['defaults: no goal, no streak', g(), null],
    ['a goal, bar on', g({ dailyWordCountGoal: 500 }), 'center'],
    ['streak only, sidebar only', g({ streakTracking: true, showProgressBar: false, showProgressOnSidebar: true }), 'sidebar'],
    ['both places asked: centred', g({ weeklySongGoal: 2, showProgressOnSidebar: true }), 'center'],
    ['a goal but neither place', g({ dailySessionGoal: 30, showProgressBar: false }), null],
  ])('placement with %s', (_name, goals, placement) => {
    expect(widgetPlacement(goals)).toBe(placement);
  });

  it('lists each goal above 0 with its rounded percentage, and the streak in its unit', () => {
    const goals = g({ dailyWordCountGoal: 300, dailySessionGoal: 30, weeklySongGoal: 3, weeklyWordCountGoal: 2000, streakTracking: true });
    const progress = p({ todayWords: 100, dailyWordProgress: 1 / 3, todaySessionMinutes: 31, dailySessionProgress: 1, weekSongs: 2, weeklySongProgress: 2 / 3, weekWords: 5, weeklyWordProgress: 0.0025, streakDays: 4, streakSessions: 9 });
    expect(widgetRows(progress, goals)).toEqual([
      { id: 'daily-words', text: '100/300 words', percent: 33 },
      { id: 'daily-minutes', text: '31/30 min', percent: 100 },
      { id: 'weekly-songs', text: '2/3 songs', percent: 67 },
      { id: 'weekly-words', text: '5/2000 wk', percent: 0 },
      { id: 'streak', text: '🔥 4 days' },
    ]);
    expect(widgetRows(progress, { ...goals, streakUnit: 'sessions' }).at(-1)).toEqual({ id: 'streak', text: '🔥 9 sessions' });
    expect(widgetRows(p(), g({ streakTracking: true }))).toEqual([]);
  });

  it('counts the daily goal hit from the goal itself', () => {
    expect(dailyGoalHit(p({ todayWords: 300 }), g({ dailyWordCountGoal: 300 }))).toBe(true);
    expect(dailyGoalHit(p({ todayWords: 299 }), g({ dailyWordCountGoal: 300 }))).toBe(false);
    expect(dailyGoalHit(p({ todayWords: 10 }), g())).toBe(false);
  });
});
