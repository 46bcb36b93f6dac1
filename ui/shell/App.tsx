import { useEffect, useState, useSyncExternalStore } from 'react';
import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { AccountSyncGate } from '../account/AccountSyncGate';
import { queryClient, service } from '../account/serviceClient';
import { VerificationBanner } from '../account/VerificationBanner';
import { currentSession, loadStoredSession, readRememberMe, subscribeSession } from '../account/session';
import { SignInScreen } from '../account/SignInScreen';
import { configurePreferencesSync } from '../settings/binding';
import { PreferencesProvider } from '../settings/PreferencesProvider';
import { preferencesTransport } from '../settings/serviceTransport';
import { reportWindowReady } from './windowReady';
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

function SignedIn({ accountId, email, onSignOut }: { accountId: string; email: string; onSignOut: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const profile = useQuery({ queryKey: ['user.getProfile'], queryFn: () => service().user.getProfile.query() });
  return (
    <main className="signed-in" data-testid="shell.signed-in">
      <VerificationBanner accountId={accountId} emailVerified={profile.data?.emailVerified} />
      <h1 className="first-screen-name">Songloft Zez</h1>
      <p>
        Signed in as <strong data-testid="shell.signed-in.email">{email}</strong>
      </p>
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void onSignOut();
        }}
        data-testid="shell.sign-out"
      >
        Sign out
      </button>
    </main>
  );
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
          {(handle) => <SignedIn accountId={handle.accountId} email={email} onSignOut={handle.signOut} />}
        </AccountSyncGate>
      </PreferencesProvider>
    </QueryClientProvider>
  );
}
