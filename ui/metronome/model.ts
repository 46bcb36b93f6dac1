// The metronome's vocabulary: the song's settings record, the engine's
// configuration, the tick, and the fixed tables (sounds, meters, markings).
// Kept free of any audio or React so the scheduler and its tests can share it.

export type SubdivisionMode = 'quarter' | 'eighth' | 'sixteenth' | 'triplet';
export type SoundId = 'click' | 'beep' | 'digital' | 'woodblock' | 'cowbell' | 'hihat' | 'rimshot' | 'clave';
export type AccentLevel = 0 | 1 | 2;
export type EngineState = 'stopped' | 'counting-in' | 'playing';

export const MIN_BPM = 20;
export const MAX_BPM = 300;
export const MAX_BEATS = 15;
export const BEAT_UNITS = [1, 2, 4, 8, 16] as const;
export const SUBDIVISION_MODES: SubdivisionMode[] = ['quarter', 'eighth', 'sixteenth', 'triplet'];
export const COUNT_IN_OPTIONS = [0, 1, 2] as const;

/** What a song stores as its `metronomeSettings`. */
export interface MetronomeSettings {
  enabled: boolean;
  bpm: number;
  timeSignatureBeats: number;
  timeSignatureUnit: number;
  subdivisionMode: SubdivisionMode;
  soundId: SoundId;
  volume: number;
  swingPercent: number;
  accentPattern: AccentLevel[];
  audibleDuringRecording: boolean;
  countInBars: number;
}

export interface MetronomeConfig {
  bpm: number;
  timeSignature: { beats: number; subdivision: number };
  subdivisionMode: SubdivisionMode;
  accentPattern: { pattern: AccentLevel[] };
  soundId: SoundId;
  volume: number;
  swingPercent: number;
  countInBars: number;
}

export const ENGINE_DEFAULTS: MetronomeConfig = {
  bpm: 120,
  timeSignature: { beats: 4, subdivision: 4 },
  subdivisionMode: 'quarter',
  accentPattern: { pattern: [2, 1, 1, 1] },
  soundId: 'click',
  volume: 0.7,
  swingPercent: 0,
  countInBars: 1,
};

export interface TickEvent {
  beatIndex: number;
  subdivisionIndex: number;
  absoluteBeat: number;
  accentLevel: AccentLevel;
  isDownbeat: boolean;
  scheduledTime: number;
  isCountIn: boolean;
  countInBar: number;
}

export interface SoundDefinition {
  id: SoundId;
  label: string;
  type: 'synthesized' | 'sampled';
  /** Oscillator waveform for a synthesized sound, file name for a sampled one. */
  source: string;
  frequency?: number;
  accentFrequency?: number;
  durationMs: number;
}

export const SOUNDS: SoundDefinition[] = [
  { id: 'click', label: 'Click', type: 'synthesized', source: 'square', frequency: 1000, accentFrequency: 1500, durationMs: 15 },
  { id: 'beep', label: 'Beep', type: 'synthesized', source: 'sine', frequency: 880, accentFrequency: 1320, durationMs: 40 },
  { id: 'digital', label: 'Digital', type: 'synthesized', source: 'square', frequency: 660, accentFrequency: 990, durationMs: 25 },
  { id: 'woodblock', label: 'Woodblock', type: 'sampled', source: 'woodblock.wav', durationMs: 80 },
  { id: 'cowbell', label: 'Cowbell', type: 'sampled', source: 'cowbell.wav', durationMs: 100 },
  { id: 'hihat', label: 'Hi-Hat', type: 'sampled', source: 'hihat.wav', durationMs: 60 },
  { id: 'rimshot', label: 'Rim Shot', type: 'sampled', source: 'rimshot.wav', durationMs: 50 },
  { id: 'clave', label: 'Clave', type: 'sampled', source: 'clave.wav', durationMs: 40 },
];

export const SAMPLED_SOUND_IDS = SOUNDS.filter((s) => s.type === 'sampled').map((s) => s.id);

export interface SynthVoice {
  waveform: OscillatorType;
  frequency: number;
  accentFrequency: number;
  durationMs: number;
}

/** How a sampled sound is synthesised while its sample is not loaded. */
export function fallbackVoice(id: string): SynthVoice {
  switch (id) {
    case 'woodblock':
      return { waveform: 'square', frequency: 800, accentFrequency: 1050, durationMs: 28 };
    case 'cowbell':
      return { waveform: 'square', frequency: 562, accentFrequency: 845, durationMs: 180 };
    case 'hihat':
      return { waveform: 'sawtooth', frequency: 6000, accentFrequency: 8000, durationMs: 18 };
    case 'rimshot':
      return { waveform: 'sine', frequency: 320, accentFrequency: 480, durationMs: 55 };
    case 'clave':
      return { waveform: 'triangle', frequency: 1200, accentFrequency: 1600, durationMs: 35 };
    default:
      return { waveform: 'sine', frequency: 880, accentFrequency: 1320, durationMs: 40 };
  }
}

export function soundById(id: string): SoundDefinition {
  return SOUNDS.find((s) => s.id === id) ?? SOUNDS[0]!;
}

export interface TimeSignatureEntry {
  key: string;
  beats: number;
  unit: number;
}

export const TIME_SIGNATURES: TimeSignatureEntry[] = [
  [4, 4], [3, 4], [2, 4], [2, 2], [6, 8], [5, 4], [7, 8], [5, 8], [9, 8], [11, 8], [12, 8],
].map(([beats, unit]) => ({ key: `${beats}/${unit}`, beats: beats!, unit: unit! }));

const MARKINGS: [string, number, number][] = [
  ['Grave', 20, 39],
  ['Largo', 40, 59],
  ['Adagio', 60, 72],
  ['Andante', 73, 107],
  ['Moderato', 108, 119],
  ['Allegro', 120, 155],
  ['Vivace', 156, 175],
  ['Presto', 176, 239],
  ['Prestissimo', 240, 300],
];

/** The Italian marking for a tempo; empty when it falls in no range (fractional tempos between two). */
export function tempoMarking(bpm: number): string {
  return MARKINGS.find(([, lo, hi]) => bpm >= lo && bpm <= hi)?.[0] ?? '';
}

/** The pattern played in a meter of `beats`: one that does not fit it is replaced by an accent on beat 0. */
export function fittedAccentPattern(pattern: AccentLevel[], beats: number): AccentLevel[] {
  if (pattern.length === beats) return pattern;
  return Array.from({ length: beats }, (_, i) => (i === 0 ? 2 : 1));
}

/** Beat 0 accented; in compound meters (x/8 with beats divisible by 3) every group of three starts accented too. */
export function defaultAccentPattern(beats: number, unit: number): AccentLevel[] {
  const pattern: AccentLevel[] = Array.from({ length: Math.max(0, beats) }, () => 1);
  if (pattern.length === 0) return pattern;
  pattern[0] = 2;
  if (unit === 8 && beats % 3 === 0) for (let i = 3; i < beats; i += 3) pattern[i] = 2;
  return pattern;
}

export function clampBpm(bpm: number): number {
  return Math.min(MAX_BPM, Math.max(MIN_BPM, bpm));
}

/** The subset of the `metronome` preferences that seeds new settings. */
export interface MetronomeSeedPrefs {
  defaultBpm: number;
  defaultTimeSignatureBeats: number;
  defaultTimeSignatureUnit: number;
  defaultSound: string;
  defaultVolume: number;
  defaultSwingPercent: number;
  defaultCountInBars: number;
  defaultSubdivisionMode: string;
  audibleDuringRecording: boolean;
}

export function metronomePrefsToSettings(p: MetronomeSeedPrefs): MetronomeSettings {
  return {
    enabled: false,
    bpm: p.defaultBpm,
    timeSignatureBeats: p.defaultTimeSignatureBeats,
    timeSignatureUnit: p.defaultTimeSignatureUnit,
    subdivisionMode: p.defaultSubdivisionMode as SubdivisionMode,
    soundId: p.defaultSound as SoundId,
    volume: p.defaultVolume,
    swingPercent: p.defaultSwingPercent,
    accentPattern: defaultAccentPattern(p.defaultTimeSignatureBeats, p.defaultTimeSignatureUnit),
    audibleDuringRecording: p.audibleDuringRecording,
    countInBars: p.defaultCountInBars,
  };
}

const inRange = (v: unknown, lo: number, hi: number): v is number => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
const isInt = (v: unknown, lo: number, hi: number): v is number => inRange(v, lo, hi) && Number.isInteger(v);

/** Per-field checks of a stored value; a pattern of the wrong length is still valid (the engine replaces it). */
const FIELD_RULES: { [K in keyof MetronomeSettings]: (v: unknown) => boolean } = {
  enabled: (v) => typeof v === 'boolean',
  bpm: (v) => inRange(v, MIN_BPM, MAX_BPM),
  timeSignatureBeats: (v) => isInt(v, 1, MAX_BEATS),
  timeSignatureUnit: (v) => (BEAT_UNITS as readonly unknown[]).includes(v),
  subdivisionMode: (v) => (SUBDIVISION_MODES as unknown[]).includes(v),
  soundId: (v) => SOUNDS.some((s) => s.id === v),
  volume: (v) => inRange(v, 0, 1),
  swingPercent: (v) => inRange(v, 0, 100),
  accentPattern: (v) => Array.isArray(v) && v.every((l) => l === 0 || l === 1 || l === 2),
  audibleDuringRecording: (v) => typeof v === 'boolean',
  countInBars: (v) => (COUNT_IN_OPTIONS as readonly unknown[]).includes(v),
};

/** Whether a value satisfies every rule of the settings record. */
export function isMetronomeSettings(value: unknown): value is MetronomeSettings {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (Object.keys(FIELD_RULES) as (keyof MetronomeSettings)[]).every((k) => FIELD_RULES[k](v[k]));
}

/**
 * The settings the panel plays from a stored value: each field that breaks its
 * rule (a meter of 0, a tempo of 1000, text where a number belongs) is taken
 * from the fallback instead, so one bad field never silences or stalls the rest.
 * Returns the names of the fields it replaced so the caller can say so.
 */
export function repairSettings(value: unknown, fallback: MetronomeSettings): { settings: MetronomeSettings; replaced: string[] } {
  const v = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const out = { ...fallback } as Record<string, unknown>;
  const replaced: string[] = [];
  for (const k of Object.keys(FIELD_RULES) as (keyof MetronomeSettings)[]) {
    if (FIELD_RULES[k](v[k])) out[k] = k === 'accentPattern' ? [...(v[k] as AccentLevel[])] : v[k];
    else replaced.push(k);
  }
  const settings = out as unknown as MetronomeSettings;
  // A meter taken from two different sources needs its own pattern.
  if (replaced.includes('timeSignatureBeats') || replaced.includes('timeSignatureUnit')) {
    settings.accentPattern = defaultAccentPattern(settings.timeSignatureBeats, settings.timeSignatureUnit);
  }
  return { settings, replaced };
}

/** The engine configuration a settings record stands for. */
export function settingsToConfig(s: MetronomeSettings): Partial<MetronomeConfig> {
  const entry = TIME_SIGNATURES.find((t) => t.key === `${s.timeSignatureBeats}/${s.timeSignatureUnit}`);
  return {
    bpm: s.bpm,
    timeSignature: entry ? { beats: entry.beats, subdivision: entry.unit } : { beats: s.timeSignatureBeats, subdivision: s.timeSignatureUnit },
    subdivisionMode: s.subdivisionMode,
    soundId: s.soundId,
    volume: s.volume,
    swingPercent: s.swingPercent,
    countInBars: s.countInBars,
    accentPattern: { pattern: [...s.accentPattern] },
  };
}
