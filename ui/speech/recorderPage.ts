// What the Voice Recorder page does with a finished capture before it is
// stored: the optional silence trim, the duration that goes with the kept
// audio, and the take's name.
import { plainLabel, resolveAutoLabel } from './labels';
import type { CapturedTake } from './recorderCapture';
import type { RecordingPrefs } from './recorderSettings';
import { trimSilence } from './trimming';
import { encodeMonoWav } from './wav';

export const VISUALIZER_BARS = 12;
/** The resting height of a visualiser bar, in percent. */
export const VISUALIZER_FLOOR = 20;

export interface PreparedTake {
  blob: Blob;
  duration: number;
  label: string;
}

type SavePrefs = Pick<RecordingPrefs, 'silenceTrimming' | 'silenceThresholdDb' | 'autoLabel' | 'autoLabelFormat'>;

export function prepareTake(
  take: CapturedTake,
  elapsed: number,
  prefs: SavePrefs,
  context: { songTitle: string | undefined; existing: number; now: Date },
): PreparedTake {
  let blob = take.blob;
  let duration = elapsed;
  // Captures are mixed to one channel on the audio thread, so every take here
  // is the mono audio the trim is defined for.
  if (prefs.silenceTrimming) {
    try {
      const cut = trimSilence(take.samples(), take.rate, prefs.silenceThresholdDb);
      if (cut.trimmed) {
        blob = encodeMonoWav(cut.samples, take.rate);
        duration = Math.round(cut.samples.length / take.rate);
      }
    } catch (e) {
      // A take that cannot be trimmed is still the writer's take: keep it whole.
      console.warn('[Recorder] silence trimming skipped:', e);
    }
  }
  const label = prefs.autoLabel
    ? resolveAutoLabel(prefs.autoLabelFormat, { song: context.songTitle || 'Untitled', count: context.existing + 1, now: context.now })
    : plainLabel(context.now);
  return { blob, duration, label };
}

/** Bar heights in percent from the analyser's byte spectrum. */
export function barHeights(spectrum: Uint8Array, bars = VISUALIZER_BARS): number[] {
  const out: number[] = [];
  for (let i = 0; i < bars; i++) {
    const value = spectrum[Math.floor((i / bars) * spectrum.length)] ?? 0;
    out.push(Math.max(VISUALIZER_FLOOR, (value / 255) * 100));
  }
  return out;
}

/** The recording limit in seconds; 0 means none. */
export function maxDurationSeconds(minutes: number): number {
  return Number.isFinite(minutes) && minutes > 0 ? minutes * 60 : 0;
}
