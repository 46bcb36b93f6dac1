// A page for tests and benchmarks: runs the real engine and sink against an
// OfflineAudioContext, stepping the audio clock and the pass timer the way a
// punctual 25 ms timer would, and hands back the rendered samples.
import { MetronomeEngine, type AudioSink, type ConfigUpdate, type PassTimer } from '../engine';
import type { TickEvent } from '../model';
import { WebAudioSink } from '../webAudioSink';
import { workerTimer } from '../workerTimer';

export interface RenderRequest {
  config: ConfigUpdate;
  seconds: number;
  sampleRate: number;
  /** Load the sample files from the page's /sounds first. */
  samples?: boolean;
  /** Configuration changes applied once the clock reaches the given time. */
  changes?: { at: number; config: ConfigUpdate }[];
  /**
   * Run the engine during rendering, on the context's own clock (suspending it every
   * pass), instead of scheduling everything before rendering on a stepped clock.
   */
  liveClock?: boolean;
  /** Press Stop at this time (live clock only). */
  stopAt?: number;
}

export interface RenderResult {
  samples: Float32Array;
  ticks: TickEvent[];
  /** Main-thread time spent in scheduling passes, in milliseconds. */
  schedulerMs: number;
  passes: number;
}

/** The engine driven by the rendering itself: each suspension is one pass of the 25 ms timer. */
async function renderLive(req: RenderRequest): Promise<RenderResult> {
  const ctx = new OfflineAudioContext(1, Math.ceil(req.seconds * req.sampleRate), req.sampleRate);
  const sink = new WebAudioSink({ context: ctx });
  if (req.samples) await sink.loadSamples('/sounds');
  let pending: (() => void) | null = null;
  const timer: PassTimer = { schedule: (fn) => (pending = fn), cancel: () => (pending = null) };
  const ticks: TickEvent[] = [];
  const engine = new MetronomeEngine(req.config, timer);
  engine.setAudioSink({
    getCurrentTime: () => sink.getCurrentTime(),
    playTick: (tick, sound, volume) => {
      ticks.push(tick);
      sink.playTick(tick, sound, volume);
    },
    cancelScheduled: () => sink.cancelScheduled(),
  });
  let schedulerMs = 0;
  let passes = 0;
  const timed = (fn: () => void) => {
    const t0 = performance.now();
    fn();
    schedulerMs += performance.now() - t0;
    passes++;
  };
  const step = 0.025;
  for (let t = step; t < req.seconds - 0.1; t += step) {
    void ctx.suspend(t).then(() => {
      if (req.stopAt !== undefined && ctx.currentTime >= req.stopAt && engine.getState() !== 'stopped') timed(() => engine.stop());
      const fn = pending as (() => void) | null;
      pending = null;
      if (fn) timed(fn);
      void ctx.resume();
    });
  }
  timed(() => engine.start());
  const buffer = await ctx.startRendering();
  return { samples: buffer.getChannelData(0), ticks, schedulerMs, passes };
}

async function renderClickTrack(req: RenderRequest): Promise<RenderResult> {
  if (req.liveClock) return renderLive(req);
  const ctx = new OfflineAudioContext(1, Math.ceil(req.seconds * req.sampleRate), req.sampleRate);
  const sink = new WebAudioSink({ context: ctx });
  if (req.samples) await sink.loadSamples('/sounds');
  let now = 0;
  let pending: (() => void) | null = null;
  const timer: PassTimer = { schedule: (fn) => (pending = fn), cancel: () => (pending = null) };
  const ticks: TickEvent[] = [];
  const clock: AudioSink = {
    getCurrentTime: () => now,
    playTick: (tick, sound, volume) => {
      ticks.push(tick);
      sink.playTick(tick, sound, volume);
    },
  };
  const engine = new MetronomeEngine(req.config, timer);
  engine.setAudioSink(clock);
  const changes = [...(req.changes ?? [])].sort((a, b) => a.at - b.at);
  let schedulerMs = 0;
  let passes = 0;
  let t0 = performance.now();
  engine.start();
  schedulerMs += performance.now() - t0;
  while (now < req.seconds - 0.1) {
    now += 0.025;
    while (changes.length && changes[0]!.at <= now) engine.updateConfig(changes.shift()!.config);
    // Assigned inside the timer's closure, which the type checker cannot follow.
    const fn = pending as (() => void) | null;
    pending = null;
    t0 = performance.now();
    fn?.();
    schedulerMs += performance.now() - t0;
    passes++;
  }
  engine.stop();
  const buffer = await ctx.startRendering();
  return { samples: buffer.getChannelData(0), ticks, schedulerMs, passes };
}

export interface LiveRequest {
  config: ConfigUpdate;
  seconds: number;
}

/** Listens to the live output and reports the first frame of every sound that follows 1 ms of silence. */
const ONSET_TAP = `class OnsetTap extends AudioWorkletProcessor {
  constructor() { super(); this.quiet = 1e9; }
  process(inputs, outputs) {
    const ch = inputs[0] && inputs[0][0];
    if (!ch) { this.quiet += 128; return true; }
    for (let i = 0; i < ch.length; i++) {
      if (ch[i] === 0) { this.quiet++; continue; }
      if (this.quiet >= sampleRate / 1000) this.port.postMessage(currentFrame + i);
      this.quiet = 0;
    }
    return true;
  }
}
registerProcessor('onset-tap', OnsetTap);`;

export interface LiveResult {
  /** Frames where the live output began to sound after silence (first non-zero sample), when an audio worklet could listen. */
  heardFrames: number[] | null;
  /** The audio clock when the run stopped: clicks scheduled later were silenced by the stop. */
  stoppedAt: number;
  /** Per click: its start time and the audio clock when it was handed to Web Audio, in seconds. */
  clicks: { when: number; clockAtCall: number; absoluteBeat: number; subdivisionIndex: number }[];
  /** Wall-clock gaps between scheduling passes, in milliseconds. */
  passGapsMs: number[];
  schedulerMs: number;
  contextState: string;
  sampleRate: number;
  baseLatency: number;
}

/** The engine as the app runs it: a real AudioContext and the worker-driven pass timer. */
async function liveRun(req: LiveRequest): Promise<LiveResult> {
  const sink = new WebAudioSink();
  const ctx = (await sink.ensureContext()) as AudioContext;
  const clicks: LiveResult['clicks'] = [];
  let heardFrames: number[] | null = null;
  try {
    await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([ONSET_TAP], { type: 'text/javascript' })));
    const bus = ctx.createGain();
    const tap = new AudioWorkletNode(ctx, 'onset-tap');
    bus.connect(ctx.destination);
    bus.connect(tap);
    tap.connect(ctx.destination);
    const frames: number[] = [];
    tap.port.onmessage = (e: MessageEvent<number>) => frames.push(e.data);
    sink.setOutput(bus);
    heardFrames = frames;
  } catch (e) {
    console.warn('[bench] no audio worklet to listen to the output', e);
  }
  const timer = workerTimer();
  const passGapsMs: number[] = [];
  let lastPass = 0;
  let schedulerMs = 0;
  const counting: PassTimer = {
    schedule: (fn, ms) =>
      timer.schedule(() => {
        const t0 = performance.now();
        if (lastPass) passGapsMs.push(t0 - lastPass);
        lastPass = t0;
        fn();
        schedulerMs += performance.now() - t0;
      }, ms),
    cancel: () => timer.cancel(),
  };
  const engine = new MetronomeEngine(req.config, counting);
  engine.setAudioSink({
    getCurrentTime: () => sink.getCurrentTime(),
    playTick: (tick, sound, volume) => {
      clicks.push({ when: tick.scheduledTime, clockAtCall: ctx.currentTime, absoluteBeat: tick.absoluteBeat, subdivisionIndex: tick.subdivisionIndex });
      sink.playTick(tick, sound, volume);
    },
    cancelScheduled: () => sink.cancelScheduled(),
  });
  engine.start();
  await new Promise((r) => setTimeout(r, req.seconds * 1000));
  const stoppedAt = ctx.currentTime;
  engine.dispose();
  const state = ctx.state;
  await sink.close();
  // The last messages from the audio thread may still be on their way.
  await new Promise((r) => setTimeout(r, 200));
  return { stoppedAt, heardFrames: heardFrames ? [...heardFrames] : null, clicks, passGapsMs, schedulerMs, contextState: state, sampleRate: ctx.sampleRate, baseLatency: ctx.baseLatency ?? 0 };
}

Object.assign(window, { renderClickTrack, liveRun });
document.title = 'ready';
