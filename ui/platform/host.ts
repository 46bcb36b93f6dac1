// Page-side bridge to the desktop host. The host injects `window.songloftHost`
// before any page script runs; in a plain browser it is absent and every
// feature must fall back on its own, so nothing here assumes the host exists
// at import time — each call looks again.

/** What the desktop host injects into the page. */
export interface SongloftHost {
  /** Resolves with the command's JSON result; rejects with one error text (a string). */
  invoke(name: string, args: object): Promise<unknown>;
  /** Delivers every payload of the named event until the returned function is called. */
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    songloftHost?: SongloftHost;
  }
}

export const NOT_IN_DESKTOP_HOST = 'Not running inside the desktop host';

function currentHost(): SongloftHost | undefined {
  return typeof window === 'undefined' ? undefined : (window.songloftHost ?? undefined);
}

export function isDesktopHost(): boolean {
  return currentHost() !== undefined;
}

/**
 * The text of a failure, whatever shape it arrived in. Host commands fail with
 * exactly one human-readable text, and callers show or compare that text, so it
 * must come back unchanged.
 */
export function hostErrorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e === undefined || e === null) return String(e);
  try {
    const json = JSON.stringify(e);
    if (json !== undefined) return json;
  } catch {
    // Cyclic or otherwise unserialisable: fall through to the plain form.
  }
  return String(e);
}

/**
 * Runs a host command. Rejects with an `Error` whose message is the host's error
 * text, so stack traces and `instanceof Error` work while the text stays exact.
 */
export async function invoke<T>(name: string, args: object = {}): Promise<T> {
  const host = currentHost();
  if (!host) throw new Error(NOT_IN_DESKTOP_HOST);
  try {
    return (await host.invoke(name, args)) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(hostErrorText(e));
  }
}

/**
 * Subscribes to a host event. Outside the host there are no events, so the
 * subscription is a no-op. The returned function may safely be called more than
 * once (effect clean-ups can run twice); only the first call reaches the host.
 */
export function listen<T>(event: string, callback: (payload: T) => void): () => void {
  const host = currentHost();
  if (!host) return () => {};
  let unlisten: (() => void) | undefined = host.listen(event, (payload) => callback(payload as T));
  return () => {
    const release = unlisten;
    unlisten = undefined;
    release?.();
  };
}
