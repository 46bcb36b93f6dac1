// Opening the microphone when the sound server has gone away: the browser's
// request never settles, and the Record button must not wait on it for ever.
import { afterEach, expect, it, vi } from 'vitest';
import { captureErrorText, MICROPHONE_START_MS, startCapture } from './recorderCapture';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it('gives up on a microphone that never answers, says so, and closes it if it opens later', async () => {
  vi.useFakeTimers();
  let open!: (s: MediaStream) => void;
  const stop = vi.fn();
  vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: () => new Promise<MediaStream>((r) => (open = r)) } });
  const started = startCapture({ constraints: {} });
  const outcome = started.then(
    () => 'started',
    (e: unknown) => captureErrorText(e),
  );
  await vi.advanceTimersByTimeAsync(MICROPHONE_START_MS);
  expect(await outcome).toBe('The microphone did not respond. Check that it is connected and try again.');
  open({ getTracks: () => [{ stop }] } as unknown as MediaStream);
  await vi.advanceTimersByTimeAsync(0);
  expect(stop).toHaveBeenCalledTimes(1);
});
