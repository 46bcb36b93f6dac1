// The engine configuration a dictation session sends, built from the
// settings. The key order is the order the host documents, kept so a logged
// record reads the same on both sides.
import { DICTATION_PROMPT } from './prompt';

/** `recording.silero` as stored; every field may be missing in older records. */
export interface SileroTuning {
  enterThreshold?: number;
  exitThreshold?: number;
  minSpeechMs?: number;
  minSilenceMs?: number;
  preRollMs?: number;
  postRollMs?: number;
  maxSpeechMs?: number;
  partialMs?: number;
}

export interface DictationSettings {
  language: string;
  vadEngine: string;
  silero?: SileroTuning;
  debugOverlay: boolean;
}

export interface WhisperConfig {
  modelSize: string;
  language: string;
  vadEnabled: true;
  chunkMs: number;
  rollingBufferMs: number;
  partialEmitIntervalMs: number;
  silenceThresholdMs: number;
  threads: number;
  maxTokens: number;
  initialPrompt: string;
  vadEngine: string;
  silero?: SileroTuning;
  debugOverlay?: true;
}

// The energy detector needs a longer pause to be sure speech ended, and its
// partials are costlier to redo, hence the slower rhythm without Silero.
const ENERGY_PARTIAL_MS = 1500;
const ENERGY_SILENCE_MS = 1800;
const SILERO_PARTIAL_MS = 800;
const SILERO_SILENCE_MS = 700;

/** The live P(speech) overlay needs the neural detector's diagnostics; the energy detector has none. */
export function overlayEnabled(s: Pick<DictationSettings, 'debugOverlay' | 'vadEngine'>): boolean {
  return s.debugOverlay && s.vadEngine === 'silero';
}

export function buildWhisperConfig(s: DictationSettings, modelSize: string): WhisperConfig {
  const silero = s.vadEngine === 'silero';
  const config: WhisperConfig = {
    modelSize,
    language: s.language === 'auto' || s.language === '' ? 'en' : s.language,
    vadEnabled: true,
    chunkMs: 30,
    rollingBufferMs: 30000,
    partialEmitIntervalMs: silero ? (s.silero?.partialMs ?? SILERO_PARTIAL_MS) : ENERGY_PARTIAL_MS,
    silenceThresholdMs: silero ? (s.silero?.minSilenceMs ?? SILERO_SILENCE_MS) : ENERGY_SILENCE_MS,
    threads: 4,
    maxTokens: 0,
    initialPrompt: DICTATION_PROMPT,
    vadEngine: s.vadEngine,
  };
  if (silero && s.silero) config.silero = s.silero;
  if (overlayEnabled(s)) config.debugOverlay = true;
  return config;
}
