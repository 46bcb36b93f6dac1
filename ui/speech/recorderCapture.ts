// Microphone capture for both recorders. The desktop web view has a
// MediaRecorder that refuses every container, so takes are captured as PCM on
// the audio thread, encoded to Opus in WebM as they come where the web view can
// encode Opus, and kept as WAV otherwise; either is labelled as what it is.
// Its own file: the page's script policy admits modules from our origin only, not inlined data.
import workletUrl from './recorderWorklet.js?url&no-inline';
import { TimeoutError, withTimeout } from '../platform/async';
import { openOpusCapture, type OpusCapture } from './opusCapture';
import { RECORDER_BITRATES } from './recorderSettings';
import { encodeMonoWav } from './wav';

export interface CapturedTake {
  blob: Blob;
  /** The take's samples in one array, joined on first ask: only a trim needs them. */
  samples(): Float32Array;
  rate: number;
}

export interface Capture {
  /** Ends capture, releases the microphone and returns the take. */
  stop(): Promise<CapturedTake>;
  /** Ends capture and throws the audio away. */
  cancel(): void;
  analyser: AnalyserNode;
}

export interface CaptureOptions {
  constraints: MediaTrackConstraints;
  /** inputGain ÷ 100; 1 records the microphone as it comes. */
  gain?: number;
  /** Bits per second of the Opus encoding (the quality's entry in RECORDER_BITRATES). */
  bitrate?: number;
}

/**
 * How long the microphone may take to open. With the sound server gone the
 * request never settles, and the Record button would wait for ever; a
 * permission prompt left open that long is answered again by the next click.
 */
export const MICROPHONE_START_MS = 20_000;

export async function startCapture({ constraints, gain = 1, bitrate = RECORDER_BITRATES.high! }: CaptureOptions): Promise<Capture> {
  const asked = navigator.mediaDevices.getUserMedia({ audio: constraints });
  let stream: MediaStream;
  try {
    stream = await withTimeout(asked, MICROPHONE_START_MS, 'Opening the microphone');
  } catch (e) {
    // A microphone that opens after we gave up must not stay open unseen.
    if (e instanceof TimeoutError) asked.then((late) => late.getTracks().forEach((t) => t.stop()), () => undefined);
    throw e;
  }
  const release = () => stream.getTracks().forEach((t) => t.stop());
  let ctx: AudioContext | null = null;
  let opus: OpusCapture | null = null;
  try {
    ctx = new AudioContext();
    await ctx.audioWorklet.addModule(workletUrl);
    opus = await openOpusCapture(ctx.sampleRate, bitrate);
    const source = ctx.createMediaStreamSource(stream);
    const gainNode = ctx.createGain();
    gainNode.gain.value = gain;
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 64;
    const node = new AudioWorkletNode(ctx, 'songloft-pcm-capture', { numberOfOutputs: 1 });
    const blocks: Float32Array[] = [];
    node.port.onmessage = (e: MessageEvent<Float32Array<ArrayBuffer>>) => {
      blocks.push(e.data);
      opus?.encode(e.data);
    };
    source.connect(gainNode);
    gainNode.connect(analyser);
    gainNode.connect(node);
    // The processor writes nothing to its output; the connection only keeps it
    // pulled by the graph in engines that skip unconnected nodes.
    node.connect(ctx.destination);
    if (ctx.state === 'suspended') await ctx.resume();
    const running = ctx;
    let ended = false;
    const end = async () => {
      ended = true;
      node.port.onmessage = null;
      source.disconnect();
      release();
      await running.close().catch(() => undefined);
    };
    return {
      analyser,
      async stop() {
        if (ended) throw new Error('Recording already stopped');
        const rate = running.sampleRate;
        await end();
        let joined: Float32Array | null = null;
        const samples = () => {
          if (joined) return joined;
          joined = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
          let at = 0;
          for (const b of blocks) {
            joined.set(b, at);
            at += b.length;
          }
          blocks.length = 0;
          return joined;
        };
        const webm = await opus?.finish();
        return { blob: webm ?? encodeMonoWav(samples(), rate), samples, rate };
      },
      cancel() {
        if (ended) return;
        opus?.close();
        void end();
      },
    };
  } catch (e) {
    opus?.close();
    release();
    await ctx?.close().catch(() => undefined);
    throw e;
  }
}

/** What a capture failure tells the writer. */
export function captureErrorText(e: unknown): string {
  const name = e instanceof DOMException || e instanceof Error ? e.name : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'Microphone access was denied.';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'No microphone was found.';
  if (name === 'NotReadableError') return 'The microphone is in use by another program.';
  if (e instanceof TimeoutError) return 'The microphone did not respond. Check that it is connected and try again.';
  return `Could not start recording: ${e instanceof Error ? e.message : String(e)}`;
}
