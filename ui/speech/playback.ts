// One take at a time through an <audio> element over an object URL. The URL is
// released whenever the take stops sounding (end, pause, another take, the
// list going away), so replaying takes does not pin their audio in memory.
import { useCallback, useEffect, useRef, useState } from 'react';

export interface PlaybackOptions {
  /** Playback rate; out-of-range values are clamped to what the setting allows. */
  rate?: number;
  preservesPitch?: boolean;
}

export const MIN_RATE = 0.25;
export const MAX_RATE = 4;

type PitchProps = { preservesPitch?: boolean; webkitPreservesPitch?: boolean; mozPreservesPitch?: boolean };

export function applyPlaybackOptions(audio: HTMLMediaElement, { rate, preservesPitch }: PlaybackOptions): void {
  if (rate !== undefined) {
    const r = Number.isFinite(rate) ? Math.min(MAX_RATE, Math.max(MIN_RATE, rate)) : 1;
    // Loading a source resets playbackRate to defaultPlaybackRate, so both are set.
    audio.defaultPlaybackRate = r;
    audio.playbackRate = r;
  }
  if (preservesPitch !== undefined) {
    const a = audio as HTMLMediaElement & PitchProps;
    a.preservesPitch = preservesPitch;
    // Older engines only know their prefixed name; setting it where it does not exist would only add a stray property.
    if ('webkitPreservesPitch' in a) a.webkitPreservesPitch = preservesPitch;
    if ('mozPreservesPitch' in a) a.mozPreservesPitch = preservesPitch;
  }
}

export interface Playback {
  playingId: string | null;
  /** Plays the take, or pauses it when it is the one playing. */
  toggle: (id: string, blob: Blob) => void;
  stop: () => void;
}

/**
 * `options` is read when a take starts, so a changed setting applies from the
 * next play. `onError` hears a take the engine refused to play.
 */
export function usePlayback(options: PlaybackOptions = {}, onError?: (e: unknown) => void): Playback {
  const [playingId, setPlayingId] = useState<string | null>(null);
  const player = useRef<{ id: string; audio: HTMLAudioElement; url: string } | null>(null);
  const latest = useRef({ options, onError });
  latest.current = { options, onError };

  const stop = useCallback(() => {
    const p = player.current;
    if (!p) return;
    player.current = null;
    p.audio.pause();
    URL.revokeObjectURL(p.url);
    setPlayingId(null);
  }, []);

  const toggle = useCallback(
    (id: string, blob: Blob) => {
      const wasThis = player.current?.id === id;
      stop();
      if (wasThis) return;
      const url = URL.createObjectURL(blob);
      const audio = new Audio(url);
      applyPlaybackOptions(audio, latest.current.options);
      player.current = { id, audio, url };
      setPlayingId(id);
      audio.onended = () => {
        if (player.current?.audio === audio) stop();
      };
      audio.play().catch((e: unknown) => {
        // A pause before playback began rejects too; that is no failure.
        if (player.current?.audio !== audio) return;
        console.error('Playback failed:', e);
        stop();
        latest.current.onError?.(e);
      });
    },
    [stop],
  );

  useEffect(() => stop, [stop]);

  return { playingId, toggle, stop };
}
