// The workspace's side of the goals: count each save, announce milestones,
// and run the reminder check. Kept apart from the widget so that writers
// without goals never load the widget's code.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import type { Preferences } from '../settings/preferences';
import { checkReminders, REMINDER_CHECK_MS } from './reminders';
import { dropTracker, songMilestone, songMilestoneText, trackerFor, wordMilestone, wordMilestoneText, type GoalTracker } from './stats';

export interface GoalsHandle {
  tracker: GoalTracker;
  /** A save's word difference: the new lyrics' count minus the previous. */
  recordWords: (added: number) => void;
  /** A song saved for the first time (or imported); `songsBefore` is how many the account had. */
  recordSongCreated: (songsBefore: number) => void;
}

export function useGoals(accountId: string, preferences: Preferences, toast: (kind: 'info', message: string) => void): GoalsHandle {
  const tracker = useMemo(() => trackerFor(accountId), [accountId]);
  useEffect(() => () => dropTracker(), [accountId]);
  const prefs = useRef(preferences);
  prefs.current = preferences;

  const recordWords = useCallback(
    (added: number) => {
      const before = tracker.totalWords();
      tracker.recordWords(added, prefs.current.goals.sessionIdleTimeoutMinutes);
      const reached = wordMilestone(prefs.current.notifications, before, tracker.totalWords());
      if (reached !== null) toast('info', wordMilestoneText(reached));
    },
    [tracker, toast],
  );

  const recordSongCreated = useCallback(
    (songsBefore: number) => {
      tracker.recordSongCreated();
      const reached = songMilestone(prefs.current.notifications, songsBefore, songsBefore + 1);
      if (reached !== null) toast('info', songMilestoneText(reached));
    },
    [tracker, toast],
  );

  // Checked again as soon as a reminder setting changes (the account's settings arriving
  // after start, or the writer turning it on), not only on the next minute.
  const n = preferences.notifications;
  const reminderKey = [n.enabled, n.dailyWritingReminder, n.dailyReminderTime, n.weeklyProgressReport, n.weeklyReportDay].join('|');
  useEffect(() => {
    const run = () => {
      try {
        checkReminders({ accountId, tracker, notifications: prefs.current.notifications, goals: prefs.current.goals, toast });
      } catch (e) {
        console.warn('[Goals] reminder check failed', e);
      }
    };
    run();
    const timer = setInterval(run, REMINDER_CHECK_MS);
    return () => clearInterval(timer);
  }, [accountId, tracker, toast, reminderKey]);

  return useMemo(() => ({ tracker, recordWords, recordSongCreated }), [tracker, recordWords, recordSongCreated]);
}
