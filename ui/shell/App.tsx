import { useEffect, useState, useSyncExternalStore } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { AccountSyncGate } from '../account/AccountSyncGate';
import { queryClient } from '../account/serviceClient';
import { currentSession, loadStoredSession, readRememberMe, subscribeSession } from '../account/session';
import { SignInScreen } from '../account/SignInScreen';
import { configurePreferencesSync } from '../settings/binding';
import { PreferencesProvider } from '../settings/PreferencesProvider';
import { preferencesTransport } from '../settings/serviceTransport';
import { reportWindowReady } from './windowReady';
import { Workspace } from './Workspace';
import './App.css';

let started = false;
/** Reads the stored session and wires the preferences sync once per page. */
function startOnce(): void {
  if (started) return;
  started = true;
  loadStoredSession();
  let lastToast = 0;
  configurePreferencesSync(preferencesTransport, (e) => {
    // The toast system arrives with the workspace; until then the notice goes to the console, still at most once a minute.
    if (Date.now() - lastToast < 60_000) return;
    lastToast = Date.now();
    console.warn('[Settings] Settings sync failed — changes will retry when back online', e);
  });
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

  if (!session) return <SignInScreen initialRememberMe={readRememberMe()} />;
  const email = typeof session.user.email === 'string' ? session.user.email : session.user.id;
  return (
    <QueryClientProvider client={queryClient}>
      <PreferencesProvider>
        <AccountSyncGate key={session.user.id} accountId={session.user.id}>
          {(handle) => <Workspace handle={handle} email={email} />}
        </AccountSyncGate>
      </PreferencesProvider>
    </QueryClientProvider>
  );
}
