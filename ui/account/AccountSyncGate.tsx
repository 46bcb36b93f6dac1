import { Component, createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { AccountGate } from './gate';
import type { PreparedAccount } from './preparation';
import './AccountSyncGate.css';

export interface AccountSyncHandle {
  accountId: string;
  prepared: PreparedAccount;
  signOut: () => Promise<void>;
  wipeAndSignOut: () => Promise<void>;
}

const AccountSyncContext = createContext<AccountSyncHandle | null>(null);

export function useAccountSync(): AccountSyncHandle {
  const value = useContext(AccountSyncContext);
  if (!value) throw new Error('useAccountSync must be used within an AccountSyncGate');
  return value;
}

const STILL_LOADING_AFTER_MS = 15_000;

function Notice({ heading, message, action, onAction }: { heading: string; message: string; action: string; onAction: () => void }) {
  return (
    <main className="gate-notice" role="alert" data-testid="account.gate.notice">
      <h1>{heading}</h1>
      <p>{message}</p>
      <button type="button" onClick={onAction}>
        {action}
      </button>
    </main>
  );
}

const reload = () => window.location.reload();

/** Errors the gate itself answers (the database was closed under the view); other boundaries pass them on. */
export function isClosedDatabaseError(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name;
  return name === 'DatabaseClosedError' || name === 'InvalidStateError';
}

class ClosedDatabaseBoundary extends Component<{ onClosed: () => void; children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    if (isClosedDatabaseError(error)) this.props.onClosed();
  }
  render() {
    if (this.state.error !== null) {
      if (isClosedDatabaseError(this.state.error)) return null;
      throw this.state.error;
    }
    return this.props.children;
  }
}

export interface AccountSyncGateProps {
  accountId: string;
  children: (handle: AccountSyncHandle) => ReactNode;
  /** Shown when preparing the account failed; without it the error goes to the nearest boundary. */
  failure?: (error: unknown, signOut: () => Promise<void>) => ReactNode;
}

export function AccountSyncGate({ accountId, children, failure }: AccountSyncGateProps) {
  const [gate] = useState(() => new AccountGate(accountId));
  useEffect(() => {
    gate.start();
    return () => gate.dispose();
  }, [gate]);
  const phase = useSyncExternalStore(gate.subscribe, gate.getPhase);
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (phase.name !== 'preparing') return;
    const t = setTimeout(() => setSlow(true), STILL_LOADING_AFTER_MS);
    return () => clearTimeout(t);
  }, [phase.name]);

  switch (phase.name) {
    case 'preparing':
      return slow ? (
        <Notice heading="Still loading" message="This is taking longer than usual." action="Reload" onAction={reload} />
      ) : (
        <main className="gate-loading" role="status" data-testid="account.gate.loading">
          Loading…
        </main>
      );
    case 'failed':
      if (failure) return failure(phase.error, () => gate.signOut());
      throw phase.error;
    case 'session-changed':
      return (
        <Notice
          heading="Sign in again"
          message="This sign-in belongs to a different account than the one this window opened."
          action="Sign in again"
          onAction={() => void gate.signOut(true)}
        />
      );
    case 'closed-elsewhere': {
      const texts = {
        deleted: ['Local data cleared', "This account's local data was cleared by another Songloft Zez window."],
        upgraded: ['Songloft Zez was updated', 'Another Songloft Zez window is running a newer version.'],
        unknown: ['Local data unavailable', "Songloft Zez can no longer open this account's local data."],
      } as const;
      const [heading, message] = texts[phase.reason];
      return <Notice heading={heading} message={message} action="Reload" onAction={reload} />;
    }
    case 'signing-out':
    case 'signed-out':
      return (
        <main className="gate-loading" role="status">
          Signing out…
        </main>
      );
    case 'ready': {
      const handle: AccountSyncHandle = {
        accountId,
        prepared: phase.prepared,
        signOut: () => gate.signOut(),
        wipeAndSignOut: () => gate.wipeAndSignOut(),
      };
      return (
        <AccountSyncContext.Provider value={handle}>
          <ClosedDatabaseBoundary onClosed={() => gate.closedElsewhere('unknown')}>{children(handle)}</ClosedDatabaseBoundary>
        </AccountSyncContext.Provider>
      );
    }
  }
}
