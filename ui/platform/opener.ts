// Opening web addresses outside the application. Inside the desktop host a new
// window request is handed to the user's default browser by the host; in a
// plain browser it becomes a pop-up of the requested size.

/** Opens `url` in the user's browser. Returns false when nothing could be opened. */
export function openExternal(url: string, popup?: { width: number; height: number }): boolean {
  try {
    const features = popup ? `popup=yes,width=${popup.width},height=${popup.height}` : 'noopener';
    const opened = window.open(url, '_blank', features);
    // The host answers a new-window request by launching the browser and
    // returns no window object; only a plain browser's null means "blocked".
    return opened !== null || popup === undefined;
  } catch {
    return false;
  }
}
