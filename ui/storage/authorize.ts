// Connecting a provider: PKCE, the pop-up on the provider's authorization
// page, and the wait for the callback page to hand the code back. The wait
// ends on the first of: a callback message, the pop-up closed by the user, or
// ten minutes; whichever ends it releases every listener, timer and channel.
import type { OAuthManager } from './oauthManager';
import { newPkce, type PkcePair } from './pkce';
import type { TokenRecord } from './tokenStore';

export const OAUTH_MESSAGE_TYPE = 'SONGLOFT_OAUTH_CODE';
export const OAUTH_CHANNEL = 'songloft_oauth';
export const POPUP_NAME = 'songloft_oauth';
export const POPUP_FEATURES = 'width=540,height=660,popup,toolbar=no,menubar=no,scrollbars=yes';
export const POPUP_CHECK_MS = 800;
export const POPUP_TIMEOUT_MS = 10 * 60 * 1000;

export const POPUP_BLOCKED = 'Could not open the authorization window. Please allow pop-ups for this application and try again.';
export const STATE_MISMATCH = 'OAuth state mismatch. The authorization response may have been tampered with.';
export const NO_CODE = 'No authorization code received from provider.';
export const POPUP_CLOSED = 'Authorization window was closed before completing.';
export const TIMED_OUT = 'Authorization timed out after 10 minutes.';

export interface PopupLike {
  readonly closed: boolean;
  close(): void;
}

interface ChannelLike {
  onmessage: ((e: MessageEvent) => void) | null;
  close(): void;
}

/** What the wait needs from the window; tests give their own. */
export interface PopupEnv {
  origin: string;
  open(url: string, name: string, features: string): PopupLike | null;
  onMessage(listener: (e: MessageEvent) => void): () => void;
  openChannel(name: string): ChannelLike | null;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export function browserPopupEnv(): PopupEnv {
  return {
    origin: window.location.origin,
    open: (url, name, features) => window.open(url, name, features),
    onMessage: (listener) => {
      window.addEventListener('message', listener);
      return () => window.removeEventListener('message', listener);
    },
    openChannel: (name) => (typeof BroadcastChannel === 'function' ? new BroadcastChannel(name) : null),
    setInterval: (fn, ms) => window.setInterval(fn, ms),
    clearInterval: (id) => window.clearInterval(id as number),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (id) => window.clearTimeout(id as number),
  };
}

interface CallbackMessage {
  type: typeof OAUTH_MESSAGE_TYPE;
  code?: unknown;
  error?: unknown;
  state?: unknown;
}

const isCallback = (data: unknown): data is CallbackMessage =>
  typeof data === 'object' && data !== null && (data as { type?: unknown }).type === OAUTH_MESSAGE_TYPE;

/** Resolves with the authorization code the callback page reports for `state`. */
export function waitForCode(popup: PopupLike, state: string, env: PopupEnv): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    let done = false;
    const channel = env.openChannel(OAUTH_CHANNEL);
    const cleanups: (() => void)[] = [];
    const finish = (outcome: () => void) => {
      if (done) return;
      done = true;
      for (const c of cleanups) c();
      outcome();
    };
    const handle = (data: unknown) => {
      if (!isCallback(data)) return;
      finish(() => {
        try {
          popup.close();
        } catch {
          // The pop-up may already be gone; the answer is what matters.
        }
        if (data.state !== state) reject(new Error(STATE_MISMATCH));
        else if (typeof data.error === 'string' && data.error !== '') reject(new Error(`Provider error: ${data.error}`));
        else if (typeof data.code !== 'string' || data.code === '') reject(new Error(NO_CODE));
        else resolve(data.code);
      });
    };
    cleanups.push(env.onMessage((e) => e.origin === env.origin && handle(e.data)));
    if (channel) {
      // A channel only ever carries messages of our own origin.
      channel.onmessage = (e) => handle(e.data);
      cleanups.push(() => {
        channel.onmessage = null;
        channel.close();
      });
    }
    const poll = env.setInterval(() => {
      if (popup.closed) finish(() => reject(new Error(POPUP_CLOSED)));
    }, POPUP_CHECK_MS);
    cleanups.push(() => env.clearInterval(poll));
    const timeout = env.setTimeout(() => {
      finish(() => {
        try {
          popup.close();
        } catch {
          // As above.
        }
        reject(new Error(TIMED_OUT));
      });
    }, POPUP_TIMEOUT_MS);
    cleanups.push(() => env.clearTimeout(timeout));
  });
}

export async function authorizationAddress(manager: OAuthManager, provider: string, pkce: PkcePair): Promise<string> {
  return `${manager.getAuthUrl(provider, pkce.state)}&code_challenge=${encodeURIComponent(pkce.challenge)}&code_challenge_method=S256`;
}

/**
 * Runs one connection attempt to its end. The pop-up is opened before the
 * first await where possible, so a click's permission to open a window holds:
 * it starts blank and is sent to the provider once the PKCE pair is ready.
 */
export async function connectProvider(manager: OAuthManager, provider: string, env: PopupEnv = browserPopupEnv()): Promise<TokenRecord | null> {
  if (!manager.requiresAuth(provider)) return null;
  // Fails early, before a window opens, when this build cannot connect to the provider.
  manager.getAuthUrl(provider, 'check');
  const popup = env.open('about:blank', POPUP_NAME, POPUP_FEATURES);
  if (!popup) throw new Error(POPUP_BLOCKED);
  let pkce: PkcePair;
  try {
    pkce = await newPkce();
    const url = await authorizationAddress(manager, provider, pkce);
    (popup as unknown as { location: { href: string } }).location.href = url;
  } catch (e) {
    popup.close();
    throw e;
  }
  const code = await waitForCode(popup, pkce.state, env);
  return manager.exchangeCode(provider, code, pkce.verifier);
}
