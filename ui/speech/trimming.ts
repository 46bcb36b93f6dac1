// Silence trimming of a mono take. Padding keeps breaths and consonant onsets
// that sit just under the threshold; the minimum gain avoids re-encoding a
// take (and losing its original container) for a cut nobody would hear.

export const TRIM_PAD_SECONDS = 0.1;
export const TRIM_MIN_GAIN_SECONDS = 0.25;

export interface TrimResult {
  samples: Float32Array;
  trimmed: boolean;
  headMs: number;
  tailMs: number;
}

export function trimSilence(samples: Float32Array, rate: number, thresholdDb: number): TrimResult {
  const untouched: TrimResult = { samples, trimmed: false, headMs: 0, tailMs: 0 };
  const a = 10 ** (thresholdDb / 20);
  let first = -1;
  let last = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]!) >= a) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return untouched;
  const pad = Math.round(TRIM_PAD_SECONDS * rate);
  const start = Math.max(0, first - pad);
  const end = Math.min(samples.length, last + 1 + pad);
  if (start + (samples.length - end) < Math.round(TRIM_MIN_GAIN_SECONDS * rate)) return untouched;
  return {
    samples: samples.subarray(start, end),
    trimmed: true,
    headMs: (start / rate) * 1000,
    tailMs: ((samples.length - end) / rate) * 1000,
  };
}
