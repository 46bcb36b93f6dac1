import { useEffect, useState, useSyncExternalStore } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { AccountSyncGate } from '../account/AccountSyncGate';
import { queryClient } from '../account/serviceClient';
import { currentSession, loadStoredSession, readRememberMe, signOutSession, subscribeSession } from '../account/session';
import { SignInScreen } from '../account/SignInScreen';
import { configurePreferencesSync } from '../settings/binding';
import { PreferencesProvider } from '../settings/PreferencesProvider';
import { preferencesTransport } from '../settings/serviceTransport';
import { settingsSyncNotices } from '../settings/syncNotices';
import { ErrorScreen, RenderErrorBoundary } from './ErrorScreen';
import { reportWindowReady } from './windowReady';
import { Workspace } from './Workspace';
import './App.css';

let started = false;
/** Reads the stored session and wires the preferences sync once per page. */
function startOnce(): void {
  if (started) return;
  started = true;
  loadStoredSession();
  configurePreferencesSync(preferencesTransport, settingsSyncNotices.failed);
}

export function App() {
  useState(startOnce);
  useEffect(() => {
    // Effects run once the first render is committed; the next animation frame
    // is when it is on screen.
    const frame = requestAnimationFrame(() => {
      void reportWindowReady();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const session = useSyncExternalStore(subscribeSession, currentSession);
  // A new attempt is a new gate, which prepares the account afresh.
  const [attempt, setAttempt] = useState(0);

  if (!session) {
    return (
      <RenderErrorBoundary key="signed-out">
        <SignInScreen initialRememberMe={readRememberMe()} />
      </RenderErrorBoundary>
    );
  }
  const email = typeof session.user.email === 'string' ? session.user.email : session.user.id;
  return (
    // Above the gate there is no gate to go through; ending the session is the only way out left.
    <RenderErrorBoundary key={`signed-in:${session.user.id}`} onSignOut={endSessionWithoutGate}>
      <QueryClientProvider client={queryClient}>
        <PreferencesProvider>
          <AccountSyncGate
            key={`${session.user.id}#${attempt}`}
            accountId={session.user.id}
            failure={(error, signOut) => <ErrorScreen error={error} onRetry={() => setAttempt((a) => a + 1)} onSignOut={signOut} />}
          >
            {(handle) => (
              <RenderErrorBoundary onSignOut={handle.signOut}>
                <Workspace handle={handle} email={email} />
              </RenderErrorBoundary>
            )}
          </AccountSyncGate>
        </PreferencesProvider>
      </QueryClientProvider>
    </RenderErrorBoundary>
  );
}

async function endSessionWithoutGate(): Promise<void> {
  queryClient.clear();
  signOutSession();
}
