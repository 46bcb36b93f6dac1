import { Component, lazy, Suspense, useState, useSyncExternalStore, type ReactNode } from 'react';
import { currentSession, loadStoredSession, subscribeSession } from '../account/session';
import { ErrorScreen } from './ErrorScreenView';
import './App.css';

// The first screen needs neither the other screen's code nor the
// workspace's: each is its own chunk, and the one the stored session asks for
// starts loading before React has rendered anything.
const loadSignedOut = () => import('./SignedOut');
const loadSignedIn = () => import('./SignedIn');
const SignedOut = lazy(loadSignedOut);
const SignedIn = lazy(loadSignedIn);

let started = false;
/** Reads the stored session once per page. */
function startOnce(): void {
  if (started) return;
  started = true;
  loadStoredSession();
  // A failure here is the same one `lazy` meets, and the boundary shows that one.
  void (currentSession() ? loadSignedIn() : loadSignedOut()).catch(() => {});
}

export function App() {
  useState(startOnce);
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
