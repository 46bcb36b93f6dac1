// Turns taps into a tempo. The median interval is the reference, so one
// hesitant or doubled tap does not drag the estimate; a pause longer than the
// timeout starts a new series.
import { MAX_BPM, MIN_BPM } from './model';

export interface TapTempoOptions {
  maxTaps?: number;
  minTaps?: number;
  timeoutMs?: number;
  outlierThreshold?: number;
}

export class TapTempo {
  private readonly maxTaps: number;
  private readonly minTaps: number;
  private readonly timeoutMs: number;
  private readonly outlierThreshold: number;
  private taps: number[] = [];

  constructor(o: TapTempoOptions = {}) {
    this.maxTaps = o.maxTaps ?? 8;
    // One tap has no interval.
    this.minTaps = Math.max(2, o.minTaps ?? 2);
    this.timeoutMs = o.timeoutMs ?? 2000;
    this.outlierThreshold = o.outlierThreshold ?? 0.4;
  }

  /** Records a tap (milliseconds; now when omitted) and returns the tempo once there are enough taps. */
  tap(at: number = performance.now()): number | undefined {
    const last = this.taps[this.taps.length - 1];
    // A clock that went backwards cannot be measured against; start over as after a pause.
    if (last !== undefined && (at - last > this.timeoutMs || at < last)) this.taps = [];
    this.taps.push(at);
    if (this.taps.length > this.maxTaps) this.taps = this.taps.slice(-this.maxTaps);
    if (this.taps.length < this.minTaps) return undefined;

    const intervals = this.taps.slice(1).map((t, i) => t - this.taps[i]!);
    const sorted = [...intervals].sort((a, b) => a - b);
    const reference = sorted[Math.floor(sorted.length / 2)]!;
    let kept = intervals.filter((d) => Math.abs(d - reference) / reference <= this.outlierThreshold);
    if (kept.length < 2) kept = intervals;
    const mean = kept.reduce((a, b) => a + b, 0) / kept.length;
    const bpm = Math.round(60000 / mean);
    return Math.min(MAX_BPM, Math.max(MIN_BPM, bpm));
  }

  reset(): void {
    this.taps = [];
  }

  getTapCount(): number {
    return this.taps.length;
  }
}
