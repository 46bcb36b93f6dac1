// What the window shows instead of going blank when the account cannot be
// prepared or a view fails to render: the error, a way to try again and a way
// out. Signing out goes through the account gate like every other sign-out.
import { Component, type ReactNode } from 'react';
import { isClosedDatabaseError } from '../account/AccountSyncGate';
import { ErrorScreen } from './ErrorScreenView';

export { ErrorScreen };

interface BoundaryProps {
  /** Left out where no one is signed in. */
  onSignOut?: () => Promise<void>;
  children: ReactNode;
}

/**
 * Catches render errors below it. "Try again" renders the children afresh;
 * a closed database is not ours to answer, so that error goes on to the gate.
 */
export class RenderErrorBoundary extends Component<BoundaryProps, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown) {
    if (!isClosedDatabaseError(error)) console.error('[Shell] the view failed to render', error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    if (isClosedDatabaseError(this.state.error)) throw this.state.error;
    return <ErrorScreen error={this.state.error} onRetry={() => this.setState({ error: null, failed: false })} onSignOut={this.props.onSignOut} />;
  }
}
