// The error screen itself, kept apart from the boundaries so the entry chunk
// can show it without bringing the account gate along.
import { useState } from 'react';
import { errorText } from './errorText';

export function ErrorScreen({ error, onRetry, onSignOut }: { error: unknown; onRetry: () => void; onSignOut?: () => Promise<void> }) {
  const [signingOut, setSigningOut] = useState(false);
  return (
    <main className="error-screen" role="alert" data-testid="shell.error">
      <h1>Something went wrong</h1>
      <p className="error-screen-text" data-testid="shell.error.text">
        {errorText(error)}
      </p>
      <div className="error-screen-actions">
        <button type="button" className="button primary" onClick={onRetry} disabled={signingOut} data-testid="shell.error.retry">
          Try again
        </button>
        {onSignOut && (
          <button
            type="button"
            className="button"
            disabled={signingOut}
            data-testid="shell.error.sign-out"
            onClick={() => {
              setSigningOut(true);
              onSignOut().catch((e) => {
                console.error('[Shell] sign-out after an error failed', e);
                setSigningOut(false);
              });
            }}
          >
            Sign out
          </button>
        )}
      </div>
    </main>
  );
}
