import { describe, expect, it } from 'vitest';
import { ENGINE_DEFAULTS, defaultAccentPattern, tempoMarking, type MetronomeConfig } from './model';
import { clickDuration, listTicks, secondsPerBeat } from './schedule';

function config(over: Partial<MetronomeConfig> & { beats?: number; unit?: number } = {}): MetronomeConfig {
  const { beats = 4, unit = 4, ...rest } = over;
  return {
    ...ENGINE_DEFAULTS,
    countInBars: 0,
    timeSignature: { beats, subdivision: unit },
    accentPattern: { pattern: defaultAccentPattern(beats, unit) },
    ...rest,
  };
}

const gaps = (times: number[]) => times.slice(1).map((t, i) => t - times[i]!);

describe('onset times', () => {
  it.each([
    { name: '4/4 at 120, quarters', c: config(), beat: 0.5, gaps: [0.5, 0.5, 0.5, 0.5] },
    { name: '6/8 at 120: a beat is an eighth', c: config({ beats: 6, unit: 8 }), beat: 0.25, gaps: Array(6).fill(0.25) },
    { name: '2/2 at 60: a beat is a half note', c: config({ bpm: 60, beats: 2, unit: 2 }), beat: 2, gaps: [2, 2] },
    { name: '4/4 at 173, sixteenths', c: config({ bpm: 173, subdivisionMode: 'sixteenth' }), beat: 60 / 173, gaps: Array(4).fill(60 / 173 / 4) },
    { name: 'triplets at 90', c: config({ bpm: 90, subdivisionMode: 'triplet' }), beat: 60 / 90, gaps: Array(3).fill(60 / 90 / 3) },
    { name: 'eighths at 120, straight', c: config({ subdivisionMode: 'eighth' }), beat: 0.5, gaps: [0.25, 0.25, 0.25] },
    { name: 'eighths at 120, swing 60 %', c: config({ subdivisionMode: 'eighth', swingPercent: 60 }), beat: 0.5, gaps: [0.3, 0.2, 0.3, 0.2] },
    { name: 'eighths at 120, swing 100 % is 2:1', c: config({ subdivisionMode: 'eighth', swingPercent: 100 }), beat: 0.5, gaps: [1 / 3, 1 / 6, 1 / 3] },
    { name: 'swing ignored for sixteenths', c: config({ subdivisionMode: 'sixteenth', swingPercent: 60 }), beat: 0.5, gaps: Array(4).fill(0.125) },
    { name: 'swing ignored for triplets', c: config({ subdivisionMode: 'triplet', swingPercent: 60 }), beat: 0.5, gaps: Array(3).fill(0.5 / 3) },
  ])('$name', ({ c, beat, gaps: want }) => {
    expect(secondsPerBeat(c.bpm, c.timeSignature.subdivision)).toBeCloseTo(beat, 12);
    const got = gaps(listTicks(c, want.length + 1, 10).map((t) => t.scheduledTime));
    got.forEach((g, i) => expect(g).toBeCloseTo(want[i]!, 12));
  });

  it('a 6/8 bar lasts 1.5 s and is accented in two groups of three', () => {
    const ticks = listTicks(config({ beats: 6, unit: 8 }), 7);
    expect(ticks[6]!.scheduledTime - ticks[0]!.scheduledTime).toBeCloseTo(1.5, 12);
    expect(ticks.slice(0, 6).map((t) => t.accentLevel)).toEqual([2, 1, 1, 2, 1, 1]);
    expect(ticks[6]).toMatchObject({ beatIndex: 0, isDownbeat: true, absoluteBeat: 6 });
  });

  it('a long run does not drift: the 7200th beat at 120 BPM is at exactly one hour', () => {
    const ticks = listTicks(config(), 7201);
    expect(ticks[7200]!.scheduledTime).toBeCloseTo(3600, 9);
  });

  it('counts in 2 bars of 3/4 and then starts the bar afresh', () => {
    const ticks = listTicks(config({ beats: 3, countInBars: 2 }), 8);
    expect(ticks.slice(0, 6).map((t) => [t.isCountIn, t.countInBar, t.beatIndex])).toEqual([
      [true, 1, 0], [true, 1, 1], [true, 1, 2], [true, 2, 0], [true, 2, 1], [true, 2, 2],
    ]);
    expect(ticks[6]).toMatchObject({ isCountIn: false, countInBar: 0, beatIndex: 0, isDownbeat: true, absoluteBeat: 6 });
    expect(ticks[7]).toMatchObject({ beatIndex: 1, absoluteBeat: 7 });
  });

  it('count-in clicks subdivide like the beat and keep counting by beats', () => {
    const ticks = listTicks(config({ beats: 2, countInBars: 1, subdivisionMode: 'eighth' }), 6);
    expect(ticks.map((t) => [t.isCountIn, t.beatIndex, t.subdivisionIndex])).toEqual([
      [true, 0, 0], [true, 0, 1], [true, 1, 0], [true, 1, 1], [false, 0, 0], [false, 0, 1],
    ]);
  });

  it('accents only the main click; a muted beat keeps its off-beats; a beat past the pattern sounds normal', () => {
    const c = config({ subdivisionMode: 'eighth', accentPattern: { pattern: [2, 0, 1] }, beats: 4 });
    expect(listTicks(c, 8).map((t) => t.accentLevel)).toEqual([2, 1, 0, 1, 1, 1, 1, 1]);
  });
});

describe('the tables', () => {
  it.each([
    [4, 4, [2, 1, 1, 1]],
    [3, 4, [2, 1, 1]],
    [6, 8, [2, 1, 1, 2, 1, 1]],
    [12, 8, [2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1]],
    [9, 4, [2, 1, 1, 1, 1, 1, 1, 1, 1]],
    [7, 8, [2, 1, 1, 1, 1, 1, 1]],
  ])('default accents of %i/%i', (beats, unit, want) => {
    expect(defaultAccentPattern(beats, unit)).toEqual(want);
  });

  it.each([
    [20, 'Grave'], [39, 'Grave'], [40, 'Largo'], [72, 'Adagio'], [73, 'Andante'], [107, 'Andante'], [108, 'Moderato'],
    [120, 'Allegro'], [175, 'Vivace'], [176, 'Presto'], [240, 'Prestissimo'], [300, 'Prestissimo'], [72.5, ''], [19, ''],
  ])('%s BPM reads %j', (bpm, want) => {
    expect(tempoMarking(bpm)).toBe(want);
  });

  it('click durations follow the click index only under eighth swing', () => {
    const swung = config({ subdivisionMode: 'eighth', swingPercent: 100 });
    expect(clickDuration(swung, 0) / clickDuration(swung, 1)).toBeCloseTo(2, 12);
  });
});
