// Opening web addresses outside the application. Inside the desktop host the
// host hands the address to the user's default browser; in a plain browser it
// becomes a new tab, or a pop-up of the requested size.
import { hostErrorText, invoke, isDesktopHost } from './host';

/**
 * Opens `url` in the user's browser; resolves false when nothing could be
 * opened. In a plain browser the window is opened before the first await, so
 * a click's permission to open one still holds.
 */
export async function openExternal(url: string, popup?: { width: number; height: number }): Promise<boolean> {
  if (isDesktopHost()) {
    try {
      await invoke('opener.open_url', { url });
      return true;
    } catch (e) {
      console.error('[opener]', hostErrorText(e));
      return false;
    }
  }
  try {
    const features = popup ? `popup=yes,width=${popup.width},height=${popup.height}` : 'noopener';
    const opened = window.open(url, '_blank', features);
    // With "noopener" a browser returns null even when the tab opened.
    return opened !== null || popup === undefined;
  } catch {
    return false;
  }
}
