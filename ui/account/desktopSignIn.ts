// The browser hand-off for single sign-on: the service gives a nonce and a
// short user code, the user finishes in a browser, and this window polls until
// the service has a token for that nonce.
import { delay } from '../platform/async';
import type { SessionUser } from './session';

export const POLL_INTERVAL_MS = 2000;
export const POLL_LIMIT_MS = 180_000;

export interface PollAnswer {
  ready: boolean;
  token?: string | null;
  userJson?: string | null;
}

export interface PollOptions {
  poll: (signal: AbortSignal) => Promise<PollAnswer>;
  signal: AbortSignal;
  now?: () => number;
}

/** Resolves with the signed-in user, or null when the time ran out; rejects when aborted. */
export async function pollForDesktopSignIn({ poll, signal, now = Date.now }: PollOptions): Promise<{ token: string; user: SessionUser } | null> {
  const started = now();
  while (now() - started < POLL_LIMIT_MS) {
    await delay(POLL_INTERVAL_MS, signal);
    let answer: PollAnswer;
    try {
      answer = await poll(signal);
    } catch {
      if (signal.aborted) throw signal.reason ?? new Error('Aborted');
      continue; // a failed poll is ignored; the next one may succeed
    }
    if (signal.aborted) throw signal.reason ?? new Error('Aborted');
    if (answer.ready && answer.token && answer.userJson) {
      return { token: answer.token, user: JSON.parse(answer.userJson) as SessionUser };
    }
  }
  return null;
}

/** "123456" reads "123 456"; any other code is shown as it is. */
export function displayUserCode(code: string): string {
  return /^\d{6}$/.test(code) ? `${code.slice(0, 3)} ${code.slice(3)}` : code;
}

/** Screen readers speak the code digit by digit. */
export function spokenUserCode(code: string): string {
  return code.split('').join(' ');
}
