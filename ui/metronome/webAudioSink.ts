// Turns ticks into sound on a Web Audio context: a fresh oscillator (or buffer
// source) and gain per tick, each started at the tick's time on the audio
// clock and stopping on its own.
import type { AudioSink } from './engine';
import { SAMPLED_SOUND_IDS, fallbackVoice, type SoundDefinition, type TickEvent } from './model';

const ACCENT_GAIN = 1;
const NORMAL_GAIN = 0.7;
const ENVELOPE_FLOOR = 0.001;
/** Fade applied to a click still sounding when the metronome stops, short enough to be heard as the end of it, long enough not to pop. */
const STOP_FADE_S = 0.005;
/** How long `ensureContext` waits for a refused resume (no user gesture yet) before handing the context back as it is. */
const RESUME_WAIT_MS = 300;

interface Voice {
  source: AudioScheduledSourceNode;
  gain: GainNode;
  start: number;
  end: number;
}

export interface WebAudioSinkOptions {
  /** An existing context (an OfflineAudioContext for rendering); otherwise one is made on first use. */
  context?: BaseAudioContext;
}

// A page without Web Audio (or a test document) has no AudioContext at all;
// asking `instanceof` of an undefined name would throw on every unmount.
function isRealtime(ctx: BaseAudioContext | null): ctx is AudioContext {
  return ctx !== null && typeof AudioContext !== 'undefined' && ctx instanceof AudioContext;
}

export class WebAudioSink implements AudioSink {
  private ctx: BaseAudioContext | null;
  private readonly ownsContext: boolean;
  private readonly buffers = new Map<string, AudioBuffer>();
  private voices: Voice[] = [];
  private output: AudioNode | null = null;

  constructor(o: WebAudioSinkOptions = {}) {
    this.ctx = o.context ?? null;
    this.ownsContext = !o.context;
  }

  get context(): BaseAudioContext | null {
    return this.ctx;
  }

  /** Creates the audio context on first use and resumes it if suspended. */
  async ensureContext(): Promise<BaseAudioContext> {
    if (!this.ctx) this.ctx = new AudioContext({ latencyHint: 'interactive' });
    const ctx = this.ctx;
    if (ctx.state === 'suspended' && isRealtime(ctx)) {
      // Without a user gesture the resume may never settle; the caller looks at the state.
      await Promise.race([ctx.resume().catch(() => {}), new Promise((r) => setTimeout(r, RESUME_WAIT_MS))]);
    }
    return ctx;
  }

  /** Lets the audio device rest while nothing plays; `ensureContext` wakes it again. */
  async suspend(): Promise<void> {
    const ctx = this.ctx;
    if (isRealtime(ctx) && ctx.state === 'running') await ctx.suspend().catch(() => {});
  }

  getCurrentTime(): number {
    return this.ctx?.currentTime ?? 0;
  }

  /** Fetches and decodes the normal and accent file of every sampled sound; whatever fails stays synthesised. */
  async loadSamples(basePath: string): Promise<void> {
    const ctx = await this.ensureContext();
    const base = basePath.replace(/\/+$/, '');
    const names = SAMPLED_SOUND_IDS.flatMap((id) => [id, `${id}-accent`]);
    await Promise.all(
      names.map(async (name) => {
        try {
          const res = await fetch(`${base}/${name}.wav`);
          if (!res.ok) return;
          this.buffers.set(name, await ctx.decodeAudioData(await res.arrayBuffer()));
        } catch {
          // Not reported by design: the sound falls back to its synthesised voice.
        }
      }),
    );
  }

  /** Where clicks go; the context's destination unless set (a meter or recorder can listen in). */
  setOutput(node: AudioNode | null): void {
    this.output = node;
  }

  hasSample(name: string): boolean {
    return this.buffers.has(name);
  }

  playTick(tick: TickEvent, sound: SoundDefinition, volume: number): void {
    const ctx = this.ctx;
    if (!ctx || volume <= 0) return;
    const accent = tick.accentLevel === 2;
    const t = tick.scheduledTime;
    const gain = ctx.createGain();
    const level = volume * (accent ? ACCENT_GAIN : NORMAL_GAIN);
    // The node's own value too, not only the event at t: the source's start and the event are rounded
    // to frames separately, and the first frame of the click would otherwise play at the default gain of 1.
    gain.gain.value = level;
    gain.gain.setValueAtTime(level, t);
    gain.connect(this.output ?? ctx.destination);

    if (sound.type === 'sampled') {
      const buffer = (accent ? this.buffers.get(`${sound.id}-accent`) : undefined) ?? this.buffers.get(sound.id);
      if (buffer) {
        const src = ctx.createBufferSource();
        src.buffer = buffer;
        src.connect(gain);
        src.start(t);
        this.track({ source: src, gain, start: t, end: t + buffer.duration });
        return;
      }
      const v = fallbackVoice(sound.id);
      this.synth(ctx, gain, v.waveform, accent ? v.accentFrequency : v.frequency, v.durationMs, t);
      return;
    }
    const freq = accent && sound.accentFrequency ? sound.accentFrequency : (sound.frequency ?? 880);
    this.synth(ctx, gain, sound.source as OscillatorType, freq, sound.durationMs, t);
  }

  private synth(ctx: BaseAudioContext, gain: GainNode, waveform: OscillatorType, frequency: number, durationMs: number, t: number) {
    const osc = ctx.createOscillator();
    osc.type = waveform;
    osc.frequency.setValueAtTime(frequency, t);
    gain.gain.exponentialRampToValueAtTime(ENVELOPE_FLOOR, t + durationMs / 1000);
    osc.connect(gain);
    osc.start(t);
    const end = t + (durationMs + 10) / 1000;
    osc.stop(end);
    this.track({ source: osc, gain, start: t, end });
  }

  private track(v: Voice) {
    const now = this.getCurrentTime();
    this.voices = this.voices.filter((x) => x.end > now);
    this.voices.push(v);
    v.source.onended = () => v.gain.disconnect();
  }

  /** Silences the clicks that have not started and fades the one still sounding. */
  cancelScheduled(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    const now = ctx.currentTime;
    for (const v of this.voices) {
      if (v.end <= now) continue;
      try {
        if (v.start > now) {
          // Stopping before the start time means it never sounds.
          v.source.stop(0);
          continue;
        }
        const g = v.gain.gain;
        if ('cancelAndHoldAtTime' in g && typeof g.cancelAndHoldAtTime === 'function') g.cancelAndHoldAtTime(now);
        else {
          g.cancelScheduledValues(now);
          g.setValueAtTime(g.value, now);
        }
        g.linearRampToValueAtTime(0, now + STOP_FADE_S);
        v.source.stop(now + STOP_FADE_S);
      } catch (e) {
        console.warn('[Metronome] could not silence a scheduled click', e);
      }
    }
    this.voices = [];
  }

  /** Closes a context this sink made; a borrowed one belongs to its owner. */
  async close(): Promise<void> {
    this.cancelScheduled();
    if (this.ownsContext && isRealtime(this.ctx) && this.ctx.state !== 'closed') await this.ctx.close().catch(() => {});
    this.ctx = null;
  }
}
