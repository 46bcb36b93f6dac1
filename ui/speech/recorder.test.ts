import { describe, expect, it } from 'vitest';
import { resolveBatchModel } from './batchModel';
import { plainLabel, resolveAutoLabel } from './labels';
import { RECORDER_BITRATES, recorderBitrate, recordingPrefsToConstraints } from './recorderSettings';
import { trimSilence } from './trimming';
import { encodeMonoWav, encodeTranscriptionWav, peakAndRms } from './wav';

const u32 = (b: Uint8Array, at: number) => new DataView(b.buffer).getUint32(at, true);
const u16 = (b: Uint8Array, at: number) => new DataView(b.buffer).getUint16(at, true);
const text = (b: Uint8Array, at: number) => String.fromCharCode(...b.subarray(at, at + 4));
const i16s = (b: Uint8Array) => Array.from(new Int16Array(b.buffer.slice(44)));

// tests/unit/recorder_wav_test.cpp hands these exact bytes to the host's
// reader: a change here must be made there too, or the two drift apart.
const SHARED_SAMPLES = [0, 0.5, -0.5, 1, -1, 2, -2, 0.25, -1 / 32768, 0.9999];
const SHARED_WAV_HEX =
  '524946463800000057415645666d74201000000001000100803e0000007d00000200100064617461140000000000ff3f00c0ff7f0080ff7f0080ff1ffffffb7f';

describe('encodeTranscriptionWav', () => {
  const samples = new Float32Array([0, 0.5, -0.5, 1, -1, 2, -2, 1e-5, -1e-5]);
  const wav = encodeTranscriptionWav(samples);
  const n = samples.length;

  it.each([
    [0, 'RIFF'],
    [8, 'WAVE'],
    [12, 'fmt '],
    [36, 'data'],
  ])('text at %i is %s', (at, want) => expect(text(wav, at)).toBe(want));

  it.each([
    ['riff size', () => u32(wav, 4), 36 + 2 * n],
    ['fmt size', () => u32(wav, 16), 16],
    ['format', () => u16(wav, 20), 1],
    ['channels', () => u16(wav, 22), 1],
    ['rate', () => u32(wav, 24), 16000],
    ['byte rate', () => u32(wav, 28), 32000],
    ['block align', () => u16(wav, 32), 2],
    ['bits', () => u16(wav, 34), 16],
    ['data size', () => u32(wav, 40), 2 * n],
    ['file length', () => wav.length, 44 + 2 * n],
  ])('%s', (_, got, want) => expect(got()).toBe(want));

  it('scales negatives by 32768 and the rest by 32767, clamps, and truncates toward zero', () => {
    expect(i16s(wav)).toEqual([0, 16383, -16384, 32767, -32768, 32767, -32768, 0, 0]);
  });

  it('writes exactly the file the host reader test reads', () => {
    const hex = Array.from(encodeTranscriptionWav(Float32Array.from(SHARED_SAMPLES)), (b) => b.toString(16).padStart(2, '0')).join('');
    expect(hex).toBe(SHARED_WAV_HEX);
  });

  it('round-trips sample for sample through the host reading s / 32768', () => {
    // Negative values on the reader's grid come back exactly; positive ones are
    // scaled by 32767 and truncated, so they may land up to two steps low.
    const grid = Float32Array.from([0, -1, -0.5, -2048 / 32768, -1 / 32768]);
    expect(i16s(encodeTranscriptionWav(grid)).map((s) => s / 32768)).toEqual(Array.from(grid));
    const wave = Float32Array.from({ length: 1600 }, (_, i) => 0.8 * Math.sin(i / 7));
    const back = i16s(encodeTranscriptionWav(wave)).map((s) => s / 32768);
    back.forEach((y, i) => {
      const x = wave[i]!;
      expect(Math.abs(y - x)).toBeLessThanOrEqual(2 / 32768);
      expect(Math.sign(y) === Math.sign(x) || y === 0).toBe(true);
    });
  });
});

describe('encodeMonoWav', () => {
  it('writes the capture rate and rounds both signs by 32767', async () => {
    const blob = encodeMonoWav(new Float32Array([0.5, -0.5, 1, -1.5, 0.00002]), 44100);
    expect(blob.type).toBe('audio/wav');
    const b = new Uint8Array(await blob.arrayBuffer());
    expect([u32(b, 24), u32(b, 28), u32(b, 40)]).toEqual([44100, 88200, 10]);
    expect(i16s(b)).toEqual([16384, -16383, 32767, -32767, 1]);
  });
});

describe('peakAndRms', () => {
  it('measures a square wave and an empty clip', () => {
    expect(peakAndRms(new Float32Array([0.5, -0.5, 0.5, -0.5]))).toEqual({ peak: 0.5, rms: 0.5 });
    expect(peakAndRms(new Float32Array(0))).toEqual({ peak: 0, rms: 0 });
  });
});

describe('recording settings', () => {
  it.each([
    ['low', 48000],
    ['medium', 96000],
    ['high', 128000],
    ['lossless', 256000],
    ['ultra', 128000],
    ['constructor', 128000],
  ])('%s records at %i bits per second', (q, want) => expect(recorderBitrate(q)).toBe(want));

  it('keeps the table frozen', () => expect(Object.isFrozen(RECORDER_BITRATES)).toBe(true));

  const prefs = {
    channels: 'mono' as const,
    echoCancellation: true,
    noiseSuppression: false,
    autoGainControl: true,
    sampleRate: 48000 as const,
    inputDeviceId: '',
  };
  it.each([
    [prefs, { channelCount: 1, echoCancellation: true, noiseSuppression: false, autoGainControl: true, sampleRate: 48000 }],
    [
      { ...prefs, channels: 'stereo' as const, inputDeviceId: 'usb-mic' },
      { channelCount: 2, echoCancellation: true, noiseSuppression: false, autoGainControl: true, sampleRate: 48000, deviceId: { exact: 'usb-mic' } },
    ],
  ])('constraints %#', (p, want) => expect(recordingPrefsToConstraints(p)).toStrictEqual(want));
});

describe('resolveAutoLabel', () => {
  const now = new Date(2026, 0, 5, 7, 3, 9); // local time
  it.each([
    ['{song}_{date}', 'Blue Hour_2026-01-05'],
    ['{song} {time} #{count}', 'Blue Hour 07:03:09 #3'],
    ['{count}-{count} {unknown}', '3-3 {unknown}'],
    ['take', 'take'],
  ])('%s → %s', (format, want) => expect(resolveAutoLabel(format, { song: 'Blue Hour', count: 3, now })).toBe(want));

  it('keeps replacement patterns in a song title literal', () => {
    expect(resolveAutoLabel('{song}!', { song: "$& and $'", count: 1, now })).toBe("$& and $'!");
  });

  it('names a take by the time of day without automatic labels', () => {
    expect(plainLabel(new Date(2026, 0, 5, 23, 59, 0))).toBe('Recording 23:59:00');
  });
});

describe('trimSilence', () => {
  const rate = 1000; // 100 ms pad = 100 samples, minimum gain = 250 samples
  const clip = (head: number, sound: number, tail: number, level = 0.5) =>
    Float32Array.from({ length: head + sound + tail }, (_, i) => (i >= head && i < head + sound ? (i % 2 ? level : -level) : 0.001));

  it('cuts a known silent head and tail down to the padding', () => {
    const r = trimSilence(clip(600, 400, 800), rate, -40);
    expect(r.trimmed).toBe(true);
    expect(r.samples.length).toBe(100 + 400 + 100);
    expect([r.headMs, r.tailMs]).toEqual([500, 700]);
    expect(r.samples[99]).toBeCloseTo(0.001);
    expect(Math.abs(r.samples[100]!)).toBe(0.5);
  });

  it.each([
    ['less than the minimum gain', false, clip(200, 400, 249)],
    ['exactly the minimum gain', true, clip(200, 400, 250)],
    ['all silence', false, clip(500, 0, 500)],
    ['sound at the very edges', false, clip(0, 1000, 0)],
    ['sound under the threshold', false, clip(600, 400, 800, 0.009)],
  ])('%s → trimmed %s', (_, want, samples) => {
    const r = trimSilence(samples, rate, -40);
    expect(r.trimmed).toBe(want);
    if (!want) expect(r.samples).toBe(samples);
  });
});

describe('resolveBatchModel', () => {
  const m = (...names: string[]) => names.map((name) => ({ name }));
  it.each([
    ['auto', m(), null, false],
    ['base', m(), null, false],
    ['base', m('ggml-base.en.bin'), 'ggml-base.en.bin', true],
    ['auto', m('ggml-tiny.en.bin'), 'ggml-tiny.en.bin', false],
    ['tiny', m('ggml-tiny.en.bin', 'ggml-tiny.bin'), 'ggml-tiny.bin', false],
    ['small', m('ggml-small.bin', 'ggml-small.en.bin'), 'ggml-small.en.bin', false],
    ['small', m('ggml-small.bin'), 'ggml-small.bin', false],
    ['auto', m('ggml-tiny.bin', 'ggml-base.bin', 'ggml-medium.bin'), 'ggml-medium.bin', false],
    ['medium', m('ggml-tiny.bin', 'ggml-base.en.bin'), 'ggml-base.en.bin', true],
    ['tiny.en', m('ggml-test-confident.bin'), 'ggml-test-confident.bin', true],
    ['auto', m('custom.bin', 'other.bin'), 'custom.bin', false],
  ])('%s over %j → %s (fall-back %s)', (setting, models, want, fallback) => {
    const r = resolveBatchModel(setting, models);
    expect(r.model?.name ?? null).toBe(want);
    expect(r.usedFallback).toBe(fallback);
  });
});
