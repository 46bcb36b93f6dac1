// The window's close request is offered to the page first. In the desktop
// host the page asks to see close requests and, when its guard lets the close
// go ahead, asks the host to close; in a browser the page can only ask the
// browser to confirm leaving.
import { useEffect, useRef } from 'react';
import { invoke, isDesktopHost, listen } from '../platform/host';

export const CLOSE_REQUESTED_EVENT = 'close-requested';

/**
 * `beforeClose` is the page's last work once the host's close is decided; the
 * window waits for it, so it must be bounded and must not throw. A browser
 * gives no such wait: work at the end of a browser page is its own affair.
 */
export function useWindowCloseGuard(
  needsGuard: () => boolean,
  guardAction: (action: () => void) => Promise<void>,
  beforeClose: () => Promise<void> = async () => {},
): void {
  const latest = useRef({ needsGuard, guardAction, beforeClose });
  latest.current = { needsGuard, guardAction, beforeClose };

  useEffect(() => {
    if (!isDesktopHost()) {
      const onBeforeUnload = (e: BeforeUnloadEvent) => {
        if (!latest.current.needsGuard()) return;
        e.preventDefault();
        e.returnValue = '';
      };
      window.addEventListener('beforeunload', onBeforeUnload);
      return () => window.removeEventListener('beforeunload', onBeforeUnload);
    }
    // A second close request while the last work runs joins it rather than starting it again.
    let closing: Promise<void> | null = null;
    const close = () => {
      closing ??= latest.current
        .beforeClose()
        .then(() => invoke('window.close'))
        .then(
          () => {},
          (e) => console.error('[shell] close failed', e),
        )
        .finally(() => (closing = null));
    };
    const register = () => invoke('window.set_close_guard', { enabled: true });
    const unlisten = listen(CLOSE_REQUESTED_EVENT, () => {
      // Acknowledging tells the host the page is alive and deciding.
      void register().catch((e) => console.error('[shell] close guard unavailable', e));
      if (!latest.current.needsGuard()) close();
      else void latest.current.guardAction(close);
    });
    void register().catch((e) => console.error('[shell] close guard unavailable', e));
    return () => {
      unlisten();
      void invoke('window.set_close_guard', { enabled: false }).catch((e) => console.error('[shell] close guard still set', e));
    };
  }, []);
}
