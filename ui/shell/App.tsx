import { Component, lazy, Suspense, useState, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import { currentSession, loadStoredSession, subscribeSession, type StoredSession } from '../account/session';
import { ErrorScreen } from './ErrorScreenView';
import './App.css';

/**
 * A screen whose code is a chunk of its own. Once the chunk is in, the lazy
 * component hands it over at once instead of suspending: React holds back the
 * content that replaces a shown fallback for a few hundred milliseconds, which
 * on the first screen was most of the start-up time.
 */
function screenChunk<P extends object>(load: () => Promise<{ default: ComponentType<P> }>) {
  let loaded: { default: ComponentType<P> } | null = null;
  const fetch = () =>
    load().then((m) => {
      loaded = m;
      return m;
    });
  const Screen = lazy(() => {
    const ready = loaded;
    // A thenable that answers at once lets React take the module in the same render.
    if (ready) return { then: (take: (m: typeof ready) => void) => take(ready) } as unknown as Promise<typeof ready>;
    return fetch();
  });
  return { fetch, Screen };
}

// The first screen needs neither the other screen's code nor the workspace's.
const signedOut = screenChunk(() => import('./SignedOut'));
const signedIn = screenChunk<{ session: StoredSession }>(() => import('./SignedIn'));
const SignedOut = signedOut.Screen;
const SignedIn = signedIn.Screen;

let firstScreen: Promise<void> | null = null;

/**
 * Reads the stored session once per page and fetches the code of the screen
 * it asks for. The root renders once this settles, so the first frame React
 * commits is the first screen itself. It never fails: a chunk that cannot be
 * loaded fails again when the screen renders, and the boundary shows that.
 */
export function prepareFirstScreen(): Promise<void> {
  firstScreen ??= (() => {
    loadStoredSession();
    return (currentSession() ? signedIn : signedOut).fetch().then(
      () => undefined,
      () => undefined,
    );
  })();
  return firstScreen;
}

export function App() {
  // A root rendered without waiting for the above still reads the session first.
  useState(prepareFirstScreen);
  const session = useSyncExternalStore(subscribeSession, currentSession);
  return (
    <LoadBoundary>
      <Suspense fallback={null}>{session ? <SignedIn session={session} /> : <SignedOut />}</Suspense>
    </LoadBoundary>
  );
}

/**
 * Above both screens: a screen whose code cannot be loaded, or the sign-in
 * screen failing to render, still leaves the window saying what happened.
 * The signed-in screen has its own boundaries, with a way out through the gate.
 */
class LoadBoundary extends Component<{ children: ReactNode }, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('[Shell] the window failed to render', error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    // A chunk that failed to load is only fetched again by a fresh page.
    return <ErrorScreen error={this.state.error} onRetry={() => location.reload()} />;
  }
}
