// Encodes a capture to Opus while it is being recorded, through the web view's
// own encoder (WebCodecs), so a take is stored as the compact "audio/webm" at
// the quality's bit rate instead of 16-bit samples. Where the web view has no
// such encoder, or it fails, the caller keeps the samples and writes WAV.
import { opusHead, writeOpusWebm } from './opusWebm';

export interface OpusCapture {
  /** One block of mono samples at the capture's rate. */
  encode(block: Float32Array<ArrayBuffer>): void;
  /** The take as WebM, or null when the encoder failed on the way (the reason is logged). */
  finish(): Promise<Blob | null>;
  /** Drops everything. */
  close(): void;
}

export async function openOpusCapture(rate: number, bitrate: number): Promise<OpusCapture | null> {
  if (typeof AudioEncoder === 'undefined' || typeof AudioData === 'undefined') return null;
  const config: AudioEncoderConfig = { codec: 'opus', sampleRate: rate, numberOfChannels: 1, bitrate };
  try {
    if (!(await AudioEncoder.isConfigSupported(config)).supported) return null;
  } catch {
    return null;
  }
  const packets: Uint8Array[] = [];
  let head: Uint8Array | null = null;
  let failure: unknown = null;
  let frames = 0;
  const encoder = new AudioEncoder({
    output(chunk, meta) {
      const bytes = new Uint8Array(chunk.byteLength);
      chunk.copyTo(bytes);
      packets.push(bytes);
      const description = meta?.decoderConfig?.description;
      if (!head && description) {
        head = ArrayBuffer.isView(description)
          ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength).slice()
          : new Uint8Array(description).slice();
      }
    },
    error(e) {
      failure = e;
    },
  });
  try {
    encoder.configure(config);
  } catch (e) {
    console.warn('[Recorder] the Opus encoder would not start; the take is kept as WAV', e);
    return null;
  }
  return {
    encode(block) {
      if (failure || encoder.state !== 'configured') return;
      try {
        const data = new AudioData({ format: 'f32', sampleRate: rate, numberOfFrames: block.length, numberOfChannels: 1, timestamp: Math.round((frames * 1e6) / rate), data: block });
        frames += block.length;
        encoder.encode(data);
        data.close();
      } catch (e) {
        failure = e;
      }
    },
    async finish() {
      try {
        if (!failure) await encoder.flush();
      } catch (e) {
        failure ??= e;
      }
      if (encoder.state !== 'closed') encoder.close();
      if (failure || packets.length === 0) {
        console.warn('[Recorder] Opus encoding failed; the take is kept as WAV', failure ?? 'no audio came out');
        return null;
      }
      return writeOpusWebm({ packets, head: head ?? opusHead(1, rate), channels: 1 });
    },
    close() {
      if (encoder.state !== 'closed') encoder.close();
    },
  };
}
