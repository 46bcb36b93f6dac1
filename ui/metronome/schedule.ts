// Where every click falls, as pure functions of the configuration: the engine
// steps a cursor with `advance`, and tests and benchmarks list onsets with
// `listTicks` through the very same steps.
import type { AccentLevel, EngineState, MetronomeConfig, SubdivisionMode, TickEvent } from './model';

export const CLICKS_PER_BEAT: Record<SubdivisionMode, number> = { quarter: 1, eighth: 2, sixteenth: 4, triplet: 3 };

/** The tempo counts quarter notes, so a beat of a /8 meter lasts half a quarter. */
export function secondsPerBeat(bpm: number, unit: number): number {
  return (60 / bpm) * (4 / unit);
}

/** Share of the beat taken by the first of a swung pair: 0.5 straight, 2/3 at 100 %. */
export function swingRatio(swingPercent: number): number {
  return 0.5 + (swingPercent / 100) * (2 / 3 - 1 / 2);
}

export function clickDuration(config: MetronomeConfig, clickIndex: number): number {
  const beat = secondsPerBeat(config.bpm, config.timeSignature.subdivision);
  if (config.subdivisionMode === 'eighth' && config.swingPercent > 0) {
    const r = swingRatio(config.swingPercent);
    return clickIndex === 0 ? beat * r : beat * (1 - r);
  }
  return beat / CLICKS_PER_BEAT[config.subdivisionMode];
}

/** The scheduler's position: which click comes next, and when. */
export interface Cursor {
  state: Exclude<EngineState, 'stopped'>;
  beatIndex: number;
  subdivisionIndex: number;
  absoluteBeat: number;
  countInLength: number;
  countInRemaining: number;
  nextTime: number;
}

export function startCursor(config: MetronomeConfig, startTime: number): Cursor {
  const countIn = config.countInBars > 0 ? config.countInBars * config.timeSignature.beats : 0;
  return {
    state: countIn > 0 ? 'counting-in' : 'playing',
    beatIndex: 0,
    subdivisionIndex: 0,
    absoluteBeat: 0,
    countInLength: countIn,
    countInRemaining: countIn,
    nextTime: startTime,
  };
}

/** The tick the cursor points at. */
export function tickAt(config: MetronomeConfig, c: Cursor): TickEvent {
  const pattern = config.accentPattern.pattern;
  // Only a beat's main click carries its accent, so a muted beat's subdivisions still sound.
  const accentLevel: AccentLevel = c.subdivisionIndex === 0 && c.beatIndex < pattern.length ? pattern[c.beatIndex]! : 1;
  const isCountIn = c.state === 'counting-in';
  return {
    beatIndex: c.beatIndex,
    subdivisionIndex: c.subdivisionIndex,
    absoluteBeat: c.absoluteBeat,
    accentLevel,
    isDownbeat: c.beatIndex === 0 && c.subdivisionIndex === 0,
    scheduledTime: c.nextTime,
    isCountIn,
    countInBar: isCountIn ? Math.floor((c.countInLength - c.countInRemaining) / config.timeSignature.beats) + 1 : 0,
  };
}

/** Moves past the current click; `countInDone` is true on the step that ends the count-in. */
export function advance(config: MetronomeConfig, c: Cursor): { cursor: Cursor; countInDone: boolean } {
  const n = { ...c };
  let countInDone = false;
  n.nextTime += clickDuration(config, n.subdivisionIndex);
  n.subdivisionIndex += 1;
  if (n.subdivisionIndex >= CLICKS_PER_BEAT[config.subdivisionMode]) {
    n.subdivisionIndex = 0;
    n.beatIndex += 1;
    n.absoluteBeat += 1;
    if (n.state === 'counting-in') {
      n.countInRemaining -= 1;
      if (n.countInRemaining <= 0) {
        n.state = 'playing';
        n.beatIndex = 0;
        countInDone = true;
      }
    }
  }
  if (n.beatIndex >= config.timeSignature.beats) n.beatIndex = 0;
  return { cursor: n, countInDone };
}

/** The first `count` ticks from `startTime`, count-in included. */
export function listTicks(config: MetronomeConfig, count: number, startTime = 0): TickEvent[] {
  const out: TickEvent[] = [];
  let c = startCursor(config, startTime);
  for (let i = 0; i < count; i++) {
    out.push(tickAt(config, c));
    c = advance(config, c).cursor;
  }
  return out;
}
