// The signed-in window, loaded as its own chunk: the account gate, the
// preferences and the workspace, with the local databases and the settings
// schemas they bring along.
import { useState } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { AccountSyncGate } from '../account/AccountSyncGate';
import { queryClient } from '../account/serviceClient';
import { signOutSession, type StoredSession } from '../account/session';
import { configurePreferencesSync } from '../settings/binding';
import { PreferencesProvider } from '../settings/PreferencesProvider';
import { preferencesTransport } from '../settings/serviceTransport';
import { settingsSyncNotices } from '../settings/syncNotices';
import { UpdateBanner } from '../updates/UpdateBanner';
import { ErrorScreen, RenderErrorBoundary } from './ErrorScreen';
import { useReportWindowReady } from './windowReady';
import { Workspace } from './Workspace';

// Before any account is prepared: the preferences of the account about to open sync from the start.
configurePreferencesSync(preferencesTransport, settingsSyncNotices.failed);

export default function SignedIn({ session }: { session: StoredSession }) {
  useReportWindowReady();
  // A new attempt is a new gate, which prepares the account afresh.
  const [attempt, setAttempt] = useState(0);
  const email = typeof session.user.email === 'string' ? session.user.email : session.user.id;
  return (
    // The update banner sits above the account's window, so it stays while the gate prepares or fails.
    <div className="update-frame">
      <UpdateBanner />
      <div className="update-frame-body">
        {/* Above the gate there is no gate to go through; ending the session is the only way out left. */}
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
      </div>
    </div>
  );
}

async function endSessionWithoutGate(): Promise<void> {
  queryClient.clear();
  signOutSession();
}
