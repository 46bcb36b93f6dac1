// How the recording settings become a capture request. Kept apart from the
// views so the microphone is always opened the same way by both recorders.
import type { Preferences } from '../settings/preferences';

export type RecordingPrefs = Preferences['recording'];

const BITRATES = { low: 48000, medium: 96000, high: 128000, lossless: 256000 } as const;
export const RECORDER_BITRATES: Readonly<Record<string, number>> = Object.freeze({ ...BITRATES });

/** Bits per second for a quality; a quality we do not know records as "high". */
export function recorderBitrate(quality: string): number {
  return (Object.hasOwn(RECORDER_BITRATES, quality) ? RECORDER_BITRATES[quality] : undefined) ?? BITRATES.high;
}

type CapturePrefs = Pick<
  RecordingPrefs,
  'channels' | 'echoCancellation' | 'noiseSuppression' | 'autoGainControl' | 'sampleRate' | 'inputDeviceId'
>;

export function recordingPrefsToConstraints(p: CapturePrefs): MediaTrackConstraints {
  const c: MediaTrackConstraints = {
    channelCount: p.channels === 'stereo' ? 2 : 1,
    echoCancellation: p.echoCancellation,
    noiseSuppression: p.noiseSuppression,
    autoGainControl: p.autoGainControl,
    sampleRate: p.sampleRate,
  };
  // An empty id means "whatever the system calls default"; a chosen one must
  // not silently fall back to another microphone.
  if (p.inputDeviceId) c.deviceId = { exact: p.inputDeviceId };
  return c;
}
