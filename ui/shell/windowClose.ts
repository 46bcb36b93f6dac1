// The window's close request is offered to the page first. In the desktop
// host the page asks to see close requests and, when its guard lets the close
// go ahead, asks the host to close; in a browser the page can only ask the
// browser to confirm leaving.
import { useEffect, useRef } from 'react';
import { invoke, isDesktopHost, listen } from '../platform/host';

export const CLOSE_REQUESTED_EVENT = 'close-requested';

export function useWindowCloseGuard(needsGuard: () => boolean, guardAction: (action: () => void) => Promise<void>): void {
  const latest = useRef({ needsGuard, guardAction });
  latest.current = { needsGuard, guardAction };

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
    const close = () => void invoke('close_window').catch((e) => console.error('[shell] close failed', e));
    const unlisten = listen(CLOSE_REQUESTED_EVENT, () => {
      if (!latest.current.needsGuard()) close();
      else void latest.current.guardAction(close);
    });
    void invoke('set_close_guard', { enabled: true }).catch((e) => console.error('[shell] close guard unavailable', e));
    return () => {
      unlisten();
      void invoke('set_close_guard', { enabled: false }).catch(() => {});
    };
  }, []);
}
