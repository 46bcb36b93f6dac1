import { useEffect } from 'react';
import { hostErrorText, invoke, isDesktopHost } from '../platform/host';

let reported = false;

/**
 * Tells the desktop host that the first screen has been painted; the host
 * measures start-up time with it. Reported at most once per page, however often
 * the root mounts (development mode mounts it twice). A failure only costs the
 * measurement, so it is logged and the page carries on.
 */
export async function reportWindowReady(): Promise<void> {
  if (reported || !isDesktopHost()) return;
  reported = true;
  try {
    await invoke('window.ready', {});
  } catch (e) {
    console.warn(`[Shell] window.ready failed: ${hostErrorText(e)}`);
  }
}

/**
 * For the first screen that shows something (the sign-in screen or the
 * account's own start): effects run once it is committed, and the next
 * animation frame is when it is on screen.
 */
export function useReportWindowReady(): void {
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      void reportWindowReady();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
}
