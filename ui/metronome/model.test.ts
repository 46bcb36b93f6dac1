import { describe, expect, it } from 'vitest';
import { isMetronomeSettings, metronomePrefsToSettings, repairSettings, settingsToConfig, type MetronomeSettings } from './model';

const PREFS = {
  defaultBpm: 96,
  defaultTimeSignatureBeats: 6,
  defaultTimeSignatureUnit: 8,
  defaultSound: 'clave',
  defaultVolume: 0.8,
  defaultSwingPercent: 10,
  defaultCountInBars: 2,
  defaultSubdivisionMode: 'eighth',
  audibleDuringRecording: false,
};

describe('settings from preferences and from storage', () => {
  it('seeds new settings from the preferences, switched off, with the meter’s own accents', () => {
    expect(metronomePrefsToSettings(PREFS)).toEqual({
      enabled: false,
      bpm: 96,
      timeSignatureBeats: 6,
      timeSignatureUnit: 8,
      subdivisionMode: 'eighth',
      soundId: 'clave',
      volume: 0.8,
      swingPercent: 10,
      accentPattern: [2, 1, 1, 2, 1, 1],
      audibleDuringRecording: false,
      countInBars: 2,
    });
  });

  const seed = metronomePrefsToSettings(PREFS);
  const good: MetronomeSettings = { ...seed, enabled: true, bpm: 140, timeSignatureBeats: 3, timeSignatureUnit: 4, accentPattern: [2, 0, 1] };

  it.each([
    { name: 'a meter of 0 takes the default meter and its accents', bad: { timeSignatureBeats: 0 }, fields: ['timeSignatureBeats'], want: { timeSignatureBeats: 6, timeSignatureUnit: 4, accentPattern: [2, 1, 1, 1, 1, 1] } },
    { name: 'a unit of 3', bad: { timeSignatureUnit: 3 }, fields: ['timeSignatureUnit'], want: { timeSignatureBeats: 3, timeSignatureUnit: 8, accentPattern: [2, 1, 1] } },
    { name: 'a tempo in words', bad: { bpm: 'fast' }, fields: ['bpm'], want: { bpm: 96 } },
    { name: 'a tempo out of range', bad: { bpm: 1000 }, fields: ['bpm'], want: { bpm: 96 } },
    { name: 'NaN volume and an unknown sound', bad: { volume: Number.NaN, soundId: 'gong' }, fields: ['soundId', 'volume'], want: { volume: 0.8, soundId: 'clave' } },
    { name: 'an accent level of 3', bad: { accentPattern: [3, 1, 1] }, fields: ['accentPattern'], want: { accentPattern: [2, 1, 1, 2, 1, 1] } },
  ])('$name', ({ bad, fields, want }) => {
    const value = { ...good, ...bad };
    expect(isMetronomeSettings(value)).toBe(false);
    const { settings, replaced } = repairSettings(value, seed);
    expect(replaced).toEqual(fields);
    expect(settings).toEqual({ ...good, ...want });
  });

  it('keeps valid settings as they are, a pattern that does not fit the meter included (the engine replaces it)', () => {
    const value = { ...good, accentPattern: [2, 1] };
    expect(isMetronomeSettings(value)).toBe(true);
    expect(repairSettings(value, seed)).toEqual({ settings: value, replaced: [] });
    expect(repairSettings(null, seed).settings).toEqual(seed);
  });

  it('hands the engine a meter outside the table as it is', () => {
    expect(settingsToConfig({ ...good, timeSignatureBeats: 13, timeSignatureUnit: 16 }).timeSignature).toEqual({ beats: 13, subdivision: 16 });
  });
});
