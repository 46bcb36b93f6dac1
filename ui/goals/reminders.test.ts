import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import {
  DAILY_REMINDER_KEY,
  REMINDER_TEXT,
  WEEKLY_REPORT_KEY,
  checkReminders,
  dailyReminderDue,
  desktopNotify,
  parseReminderTime,
  weeklyReportDue,
  weeklyReportText,
} from './reminders';
import { GoalTracker } from './stats';

const originalTz = process.env.TZ;
// The case tables below are built when the file loads, so the zone is set before them.
process.env.TZ = 'Europe/Berlin';
beforeEach(() => {
  localStorage.clear();
  process.env.TZ = 'Europe/Berlin';
});
afterAll(() => {
  process.env.TZ = originalTz;
});

const notif = (over: Partial<ReturnType<typeof freshDefaults>['notifications']> = {}) => ({
  ...freshDefaults().notifications,
  dailyWritingReminder: true,
  weeklyProgressReport: true,
  ...over,
});
const at = (local: string) => new Date(local).getTime();

describe('reminder time', () => {
  it.each([
    ['09:00', { hours: 9, minutes: 0 }],
    ['9:00', { hours: 9, minutes: 0 }],
    ['23:59', { hours: 23, minutes: 59 }],
    ['9', null],
    ['9:0', null],
    ['24:00', null],
    ['12:60', null],
    [' 9:00', null],
  ])('%j', (text, expected) => {
    expect(parseReminderTime(text)).toEqual(expected);
  });
});

describe('daily reminder due', () => {
  it.each([
    ['at the time, never shown', notif({ dailyReminderTime: '9:00' }), '2026-03-11T09:00:00', null, true],
    ['before the time', notif(), '2026-03-11T08:59:00', null, false],
    ['already shown today', notif(), '2026-03-11T18:00:00', new Date('2026-03-11T09:01:00').toISOString(), false],
    ['shown yesterday', notif(), '2026-03-11T09:30:00', new Date('2026-03-10T21:00:00').toISOString(), true],
    ['a time without minutes never fires', notif({ dailyReminderTime: '9' }), '2026-03-11T23:00:00', null, false],
    ['reminder switch off', notif({ dailyWritingReminder: false }), '2026-03-11T10:00:00', null, false],
    ['notifications off', notif({ enabled: false }), '2026-03-11T10:00:00', null, false],
    ['an unreadable stored time counts as never', notif(), '2026-03-11T10:00:00', 'soon', true],
  ])('%s', (_name, n, now, last, due) => {
    expect(dailyReminderDue(n, at(now), last)).toBe(due);
  });
});

describe('weekly report due', () => {
  // 2026-03-09 is a Monday.
  it.each([
    ['never shown', notif(), '2026-03-11T10:00:00', null, true],
    ['shown since Monday midnight', notif(), '2026-03-11T10:00:00', new Date('2026-03-09T00:00:00').toISOString(), false],
    ['shown before Monday', notif(), '2026-03-11T10:00:00', new Date('2026-03-08T23:59:00').toISOString(), true],
    ['report day later in the week: counts from last Friday', notif({ weeklyReportDay: 'friday' }), '2026-03-11T10:00:00', new Date('2026-03-07T10:00:00').toISOString(), false],
    ['switch off', notif({ weeklyProgressReport: false }), '2026-03-11T10:00:00', null, false],
  ])('%s', (_name, n, now, last, due) => {
    expect(weeklyReportDue(n, at(now), last)).toBe(due);
  });

  it('says song or songs', () => {
    expect(weeklyReportText(1200, 1)).toBe('This week: 1200 words, 1 song created.');
    expect(weeklyReportText(0, 0)).toBe('This week: 0 words, 0 songs created.');
  });
});

describe('checking', () => {
  function setup(notify: () => 'shown' | 'not-granted') {
    let now = at('2026-03-11T08:00:00');
    const tracker = new GoalTracker('acct', () => now);
    const toast = vi.fn();
    const notifySpy = vi.fn(notify);
    const run = () =>
      checkReminders({ accountId: 'acct', tracker, notifications: notif({ weeklyProgressReport: false }), goals: freshDefaults().goals, toast, clock: () => now, notify: notifySpy });
    return { run, toast, notify: notifySpy, tracker, set: (iso: string) => (now = at(iso)) };
  }

  it('sends the reminder once a day as a desktop notification and stores when', () => {
    const s = setup(() => 'shown');
    expect(s.run()).toEqual([]);
    s.set('2026-03-11T09:00:30');
    expect(s.run()).toEqual([REMINDER_TEXT]);
    s.set('2026-03-11T09:01:30');
    expect(s.run()).toEqual([]);
    expect(s.notify).toHaveBeenCalledTimes(1);
    expect(s.notify).toHaveBeenCalledWith('Songloft Zez', REMINDER_TEXT);
    expect(s.toast).not.toHaveBeenCalled();
    expect(localStorage.getItem(`${DAILY_REMINDER_KEY}:acct`)).toBe(new Date('2026-03-11T09:00:30').toISOString());
    s.set('2026-03-12T09:00:00');
    expect(s.run()).toEqual([REMINDER_TEXT]);
  });

  it('falls back to a toast when notifications are not granted', () => {
    const s = setup(() => 'not-granted');
    s.set('2026-03-11T10:00:00');
    s.run();
    expect(s.toast).toHaveBeenCalledWith('info', REMINDER_TEXT);
  });

  it('reports the week from the tracker once per report week', () => {
    let now = at('2026-03-10T10:00:00');
    const tracker = new GoalTracker('acct', () => now);
    tracker.recordWords(120, 30);
    tracker.recordSongCreated();
    const toast = vi.fn();
    const run = () =>
      checkReminders({ accountId: 'acct', tracker, notifications: notif({ dailyWritingReminder: false }), goals: freshDefaults().goals, toast, clock: () => now });
    now = at('2026-03-11T10:00:00');
    expect(run()).toEqual(['This week: 120 words, 1 song created.']);
    expect(run()).toEqual([]);
    expect(localStorage.getItem(`${WEEKLY_REPORT_KEY}:acct`)).toBe(new Date(now).toISOString());
    now = at('2026-03-16T00:00:01');
    expect(run()).toEqual(['This week: 0 words, 0 songs created.']);
    expect(toast).toHaveBeenCalledTimes(2);
  });
});

describe('desktop notification', () => {
  const shown: string[] = [];
  class FakeNotification {
    static permission: NotificationPermission = 'granted';
    static requestPermission = vi.fn(async () => 'granted' as NotificationPermission);
    static fail = false;
    constructor(title: string, options: { body: string }) {
      if (FakeNotification.fail) throw new Error('no notification service');
      shown.push(`${title}: ${options.body}`);
    }
  }
  beforeEach(() => {
    shown.length = 0;
    FakeNotification.requestPermission.mockClear();
    FakeNotification.fail = false;
    vi.stubGlobal('Notification', FakeNotification);
    window.songloftHost = { invoke: async () => null, listen: () => () => {} };
  });
  afterAll(() => {
    vi.unstubAllGlobals();
    delete window.songloftHost;
  });

  it.each([
    ['granted in the host', 'granted', false, true, 'shown', ['T: B'], 0],
    ['undecided: asks, and the caller shows a toast', 'default', false, true, 'not-granted', [], 1],
    ['refused: does not ask again', 'denied', false, true, 'not-granted', [], 0],
    ['granted but the desktop refuses it', 'granted', true, true, 'not-granted', [], 0],
    ['a plain browser tab gets a toast even when granted', 'granted', false, false, 'not-granted', [], 0],
  ] as const)('%s', (_name, permission, fail, inHost, result, notes, asked) => {
    FakeNotification.permission = permission;
    FakeNotification.fail = fail;
    if (!inHost) delete window.songloftHost;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(desktopNotify('T', 'B')).toBe(result);
    warn.mockRestore();
    expect(shown).toEqual(notes);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(asked);
  });
});
