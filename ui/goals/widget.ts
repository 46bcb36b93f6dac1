// What the goals widget shows, apart from how it looks: small enough for the
// workspace to decide whether to load the widget at all.
import type { GoalSettings, Progress } from './stats';

export type WidgetPlacement = 'center' | 'sidebar';

export function widgetPlacement(g: GoalSettings): WidgetPlacement | null {
  if (!g.showProgressBar && !g.showProgressOnSidebar) return null;
  const anyGoal = g.dailyWordCountGoal > 0 || g.dailySessionGoal > 0 || g.weeklySongGoal > 0 || g.weeklyWordCountGoal > 0;
  if (!anyGoal && !g.streakTracking) return null;
  return g.showProgressBar ? 'center' : 'sidebar';
}

export interface WidgetRow {
  id: 'daily-words' | 'daily-minutes' | 'weekly-songs' | 'weekly-words' | 'streak';
  text: string;
  /** Rounded percentage for the bar; absent for the streak. */
  percent?: number;
}

const pct = (p: number | null) => Math.round((p ?? 0) * 100);

export function widgetRows(p: Progress, g: GoalSettings): WidgetRow[] {
  const rows: WidgetRow[] = [];
  if (g.dailyWordCountGoal > 0) rows.push({ id: 'daily-words', text: `${p.todayWords}/${g.dailyWordCountGoal} words`, percent: pct(p.dailyWordProgress) });
  if (g.dailySessionGoal > 0) rows.push({ id: 'daily-minutes', text: `${p.todaySessionMinutes}/${g.dailySessionGoal} min`, percent: pct(p.dailySessionProgress) });
  if (g.weeklySongGoal > 0) rows.push({ id: 'weekly-songs', text: `${p.weekSongs}/${g.weeklySongGoal} songs`, percent: pct(p.weeklySongProgress) });
  if (g.weeklyWordCountGoal > 0) rows.push({ id: 'weekly-words', text: `${p.weekWords}/${g.weeklyWordCountGoal} wk`, percent: pct(p.weeklyWordProgress) });
  if (g.streakTracking) {
    const n = g.streakUnit === 'sessions' ? p.streakSessions : p.streakDays;
    if (n > 0) rows.push({ id: 'streak', text: `🔥 ${n} ${g.streakUnit === 'sessions' ? 'sessions' : 'days'}` });
  }
  return rows;
}

export const dailyGoalHit = (p: Progress, g: GoalSettings) => g.dailyWordCountGoal > 0 && p.todayWords >= g.dailyWordCountGoal;

export const GOAL_HIT_TEXT = 'Daily goal hit — keep going!';
