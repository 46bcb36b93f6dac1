// WAV writing for the recorder: the 16 kHz file the host transcribes, and the
// trimmed take kept at its capture rate.

export const TRANSCRIPTION_RATE = 16000;

function header(view: DataView, samples: number, rate: number): void {
  const ascii = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + 2 * samples, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, 2 * samples, true);
}

const clamp = (x: number) => Math.max(-1, Math.min(1, x));

/**
 * The host reads these back as s / 32768; the asymmetric scale keeps -1 and
 * 1 both representable, and truncation matches what the host expects.
 */
export function encodeTranscriptionWav(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(44 + 2 * samples.length);
  const view = new DataView(bytes.buffer);
  header(view, samples.length, TRANSCRIPTION_RATE);
  for (let i = 0; i < samples.length; i++) {
    const x = clamp(samples[i]!);
    view.setInt16(44 + 2 * i, Math.trunc(x < 0 ? x * 32768 : x * 32767), true);
  }
  return bytes;
}

export function encodeMonoWav(samples: Float32Array, rate: number): Blob {
  const bytes = new Uint8Array(44 + 2 * samples.length);
  const view = new DataView(bytes.buffer);
  header(view, samples.length, rate);
  for (let i = 0; i < samples.length; i++) view.setInt16(44 + 2 * i, Math.round(clamp(samples[i]!) * 32767), true);
  return new Blob([bytes], { type: 'audio/wav' });
}

export function peakAndRms(samples: Float32Array): { peak: number; rms: number } {
  let peak = 0;
  let sum = 0;
  for (const x of samples) {
    peak = Math.max(peak, Math.abs(x));
    sum += x * x;
  }
  return { peak, rms: samples.length ? Math.sqrt(sum / samples.length) : 0 };
}

export interface WavBytes {
  wav: Uint8Array;
  peak: number;
  rms: number;
}

/** Any take the web view can decode, as the host's 16 kHz mono WAV. */
export async function blobToWavBytes(blob: Blob): Promise<WavBytes> {
  const ctx = new AudioContext();
  let decoded: AudioBuffer;
  try {
    decoded = await ctx.decodeAudioData(await blob.arrayBuffer());
  } finally {
    await ctx.close().catch(() => undefined);
  }
  // The offline context mixes down to one channel and resamples for us.
  const frames = Math.max(1, Math.ceil(decoded.duration * TRANSCRIPTION_RATE));
  const offline = new OfflineAudioContext(1, frames, TRANSCRIPTION_RATE);
  const source = offline.createBufferSource();
  source.buffer = decoded;
  source.connect(offline.destination);
  source.start();
  const rendered = await offline.startRendering();
  const samples = rendered.getChannelData(0);
  const { peak, rms } = peakAndRms(samples);
  console.log(`[Transcription] 16 kHz audio: peak ${peak.toFixed(4)}, rms ${rms.toFixed(4)}`);
  return { wav: encodeTranscriptionWav(samples), peak, rms };
}
