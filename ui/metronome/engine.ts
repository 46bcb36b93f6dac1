// The look-ahead click scheduler. Clicks are placed on the audio clock ahead of
// time; the pass timer only wakes the scheduler up, so a late timer (a busy
// main thread, a re-rendering editor, a throttled background tab) never moves
// a click, it only has less slack.
import { BEAT_UNITS, ENGINE_DEFAULTS, MAX_BEATS, MAX_BPM, MIN_BPM, SUBDIVISION_MODES, SOUNDS, fittedAccentPattern, soundById } from './model';
import type { AccentLevel, EngineState, MetronomeConfig, SoundDefinition, TickEvent } from './model';
import { advance, secondsPerBeat, startCursor, tickAt, type Cursor } from './schedule';

export const LOOKAHEAD_S = 0.1;
export const PASS_INTERVAL_MS = 25;
export const START_DELAY_S = 0.05;
/**
 * A click found this late still plays (at once, a few milliseconds off, which
 * is not heard as late); a later one is dropped rather than sound out of time.
 */
export const LATE_TOLERANCE_S = 0.01;
/** A stall longer than this (a suspended clock, a frozen tab) is not caught up click by click. */
const MAX_CATCH_UP_TICKS = 64;
export const NO_SINK_ERROR = 'MetronomeEngine: AudioSink must be set before starting';

export interface AudioSink {
  getCurrentTime(): number;
  playTick(tick: TickEvent, sound: SoundDefinition, volume: number): void;
  /** Silences clicks already handed over but not yet heard, so stop means stop. */
  cancelScheduled?(): void;
}

/** One pending wake-up at a time; `schedule` replaces any earlier one. */
export interface PassTimer {
  schedule(fn: () => void, ms: number): void;
  cancel(): void;
  dispose?(): void;
}

export function windowTimer(): PassTimer {
  let id: ReturnType<typeof setTimeout> | undefined;
  return {
    schedule(fn, ms) {
      if (id !== undefined) clearTimeout(id);
      id = setTimeout(() => {
        id = undefined;
        fn();
      }, ms);
    },
    cancel() {
      if (id !== undefined) clearTimeout(id);
      id = undefined;
    },
  };
}

export interface ConfigUpdate extends Partial<Omit<MetronomeConfig, 'timeSignature' | 'accentPattern'>> {
  timeSignature?: Partial<MetronomeConfig['timeSignature']>;
  accentPattern?: { pattern: AccentLevel[] };
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * Fields of an update that would stall or run away the scheduler (a meter of
 * 0, a tempo of 0 or 10 000, NaN) are refused and the previous value kept;
 * the names of the refused fields are returned.
 */
function validFields(u: ConfigUpdate): { accepted: ConfigUpdate; refused: string[] } {
  const accepted: ConfigUpdate = {};
  const refused: string[] = [];
  const take = <K extends keyof ConfigUpdate>(k: K, ok: boolean) => {
    if (u[k] === undefined) return;
    if (ok) (accepted as Record<string, unknown>)[k] = u[k];
    else refused.push(k);
  };
  take('bpm', finite(u.bpm) && u.bpm >= MIN_BPM && u.bpm <= MAX_BPM);
  take('subdivisionMode', SUBDIVISION_MODES.includes(u.subdivisionMode!));
  take('soundId', SOUNDS.some((s) => s.id === u.soundId));
  take('volume', finite(u.volume) && u.volume >= 0 && u.volume <= 1);
  take('swingPercent', finite(u.swingPercent) && u.swingPercent >= 0 && u.swingPercent <= 100);
  take('countInBars', u.countInBars === 0 || u.countInBars === 1 || u.countInBars === 2);
  take('accentPattern', Array.isArray(u.accentPattern?.pattern) && u.accentPattern.pattern.every((l) => l === 0 || l === 1 || l === 2));
  if (u.timeSignature) {
    const ts: Partial<MetronomeConfig['timeSignature']> = {};
    const { beats, subdivision } = u.timeSignature;
    if (beats !== undefined) {
      if (Number.isInteger(beats) && beats >= 1 && beats <= MAX_BEATS) ts.beats = beats;
      else refused.push('timeSignature.beats');
    }
    if (subdivision !== undefined) {
      if ((BEAT_UNITS as readonly number[]).includes(subdivision)) ts.subdivision = subdivision;
      else refused.push('timeSignature.subdivision');
    }
    accepted.timeSignature = ts;
  }
  return { accepted, refused };
}

export class MetronomeEngine {
  private config: MetronomeConfig;
  private state: EngineState = 'stopped';
  private cursor: Cursor | null = null;
  private sink: AudioSink | null = null;
  private visual: ((tick: TickEvent) => void) | null = null;
  private onState: ((state: EngineState) => void) | null = null;
  private onCountInComplete: (() => void) | null = null;
  private readonly timer: PassTimer;
  private readonly visualTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor(config: ConfigUpdate = {}, timer: PassTimer = windowTimer()) {
    this.config = structuredClone(ENGINE_DEFAULTS);
    this.timer = timer;
    this.updateConfig(config);
  }

  setAudioSink(sink: AudioSink | null): void {
    this.sink = sink;
  }
  setVisualCallback(fn: ((tick: TickEvent) => void) | null): void {
    this.visual = fn;
  }
  setOnStateChange(fn: ((state: EngineState) => void) | null): void {
    this.onState = fn;
  }
  setOnCountInComplete(fn: (() => void) | null): void {
    this.onCountInComplete = fn;
  }

  /** Merges an update; it takes effect from the next click not yet scheduled. Returns the refused fields. */
  updateConfig(update: ConfigUpdate): string[] {
    const { accepted, refused } = validFields(update);
    if (refused.length) console.warn('[Metronome] refused configuration fields:', refused.join(', '));
    const next: MetronomeConfig = {
      ...this.config,
      ...(accepted as Partial<MetronomeConfig>),
      timeSignature: { ...this.config.timeSignature, ...accepted.timeSignature },
      accentPattern: accepted.accentPattern ? { pattern: [...accepted.accentPattern.pattern] } : this.config.accentPattern,
    };
    const beats = next.timeSignature.beats;
    if (next.accentPattern.pattern.length !== beats) next.accentPattern = { pattern: fittedAccentPattern(next.accentPattern.pattern, beats) };
    this.config = next;
    return refused;
  }

  getConfig(): MetronomeConfig {
    return structuredClone(this.config);
  }
  getState(): EngineState {
    return this.state;
  }
  getSecondsPerBeat(): number {
    return secondsPerBeat(this.config.bpm, this.config.timeSignature.subdivision);
  }

  start(): void {
    if (this.state !== 'stopped') return;
    if (!this.sink) throw new Error(NO_SINK_ERROR);
    this.cursor = startCursor(this.config, this.sink.getCurrentTime() + START_DELAY_S);
    this.setState(this.cursor.state);
    this.pass();
  }

  stop(): void {
    if (this.state === 'stopped') return;
    this.timer.cancel();
    for (const t of this.visualTimers) clearTimeout(t);
    this.visualTimers.clear();
    this.cursor = null;
    this.sink?.cancelScheduled?.();
    this.setState('stopped');
  }

  /** Stops and lets go of the pass timer's resources (a worker). */
  dispose(): void {
    this.stop();
    this.timer.dispose?.();
  }

  private setState(s: EngineState): void {
    if (s === this.state) return;
    this.state = s;
    this.onState?.(s);
  }

  private pass = (): void => {
    if (this.state === 'stopped' || !this.sink || !this.cursor) return;
    const now = this.sink.getCurrentTime();
    const horizon = now + LOOKAHEAD_S;
    let late = 0;
    while (this.cursor && this.cursor.nextTime < horizon) {
      const tick = tickAt(this.config, this.cursor);
      if (tick.scheduledTime >= now - LATE_TOLERANCE_S) this.scheduleTick(tick, now);
      else if (++late > MAX_CATCH_UP_TICKS) {
        // Too far behind to walk through every missed click: pick up the beat from here.
        this.cursor = { ...this.cursor, nextTime: now + START_DELAY_S };
        continue;
      }
      // A click already in the past is skipped, not played late in a burst.
      const { cursor, countInDone } = advance(this.config, this.cursor);
      this.cursor = cursor;
      if (countInDone) {
        this.setState('playing');
        this.onCountInComplete?.();
      }
    }
    // A callback above (count-in complete) may have stopped the engine.
    if ((this.state as EngineState) !== 'stopped') this.timer.schedule(this.pass, PASS_INTERVAL_MS);
  };

  private scheduleTick(tick: TickEvent, now: number): void {
    if (tick.accentLevel !== 0) this.sink!.playTick(tick, soundById(this.config.soundId), this.config.volume);
    if (tick.subdivisionIndex !== 0 || !this.visual) return;
    const visual = this.visual;
    const t = setTimeout(() => {
      this.visualTimers.delete(t);
      visual(tick);
    }, Math.max(0, (tick.scheduledTime - now) * 1000));
    this.visualTimers.add(t);
  }
}
