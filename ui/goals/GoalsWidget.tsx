// The goals widget: today's and this week's progress and the streak. Loaded
// only for writers who set a goal or track a streak.
import { useSyncExternalStore } from 'react';
import type { GoalSettings, GoalTracker } from './stats';
import { dailyGoalHit, GOAL_HIT_TEXT, widgetRows, type WidgetPlacement } from './widget';
import './GoalsWidget.css';

export default function GoalsWidget({ tracker, goals, placement }: { tracker: GoalTracker; goals: GoalSettings; placement: WidgetPlacement }) {
  useSyncExternalStore(tracker.subscribe, tracker.getVersion);
  const progress = tracker.progress(goals);
  const rows = widgetRows(progress, goals);
  const hit = dailyGoalHit(progress, goals);
  const celebrate = hit && goals.celebrationAnimations;
  return (
    <section
      className={`goals-widget goals-${placement}${celebrate ? ' goals-celebrate' : ''}`}
      aria-labelledby="goals-widget-title"
      data-testid="goals.widget"
    >
      <h2 id="goals-widget-title">Writing goals</h2>
      <ul>
        {rows.map((r) => (
          <li key={r.id} className={`goals-row goals-row-${r.id}`} data-testid={`goals.${r.id}`}>
            <span className="goals-row-text">{r.text}</span>
            {r.percent !== undefined && (
              <span className="goals-bar" role="progressbar" aria-label={r.text} aria-valuemin={0} aria-valuemax={100} aria-valuenow={r.percent}>
                <span className="goals-bar-fill" style={{ width: `${r.percent}%` }} />
              </span>
            )}
          </li>
        ))}
      </ul>
      {hit && goals.showMotivationalMessages && (
        <p className="goals-message" data-testid="goals.message">
          {GOAL_HIT_TEXT}
        </p>
      )}
    </section>
  );
}
