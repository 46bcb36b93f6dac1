import { useState } from 'react';
import { accountScopedKey, storageGet, storageSet } from '../platform/storage';
import { service } from './serviceClient';
import './VerificationBanner.css';

export const BANNER_DISMISSED_KEY = 'songloft.emailVerifyBanner.dismissed';

export interface VerificationBannerProps {
  accountId: string;
  /** The profile's `emailVerified`; only exactly false shows the banner. */
  emailVerified: unknown;
}

export function VerificationBanner({ accountId, emailVerified }: VerificationBannerProps) {
  const key = accountScopedKey(BANNER_DISMISSED_KEY, accountId);
  const [dismissed, setDismissed] = useState(() => storageGet(key, 'session') === '1');
  const [state, setState] = useState<'idle' | 'sending' | 'sent'>('idle');
  if (emailVerified !== false || dismissed) return null;

  const resend = async () => {
    setState('sending');
    try {
      await service().auth.requestEmailVerification.mutate();
      setState('sent');
    } catch {
      setState('idle'); // a failure stays quiet; the user can try again
    }
  };

  return (
    <div className="verify-banner" role="status" data-testid="account.verify-banner">
      <span>
        {state === 'sent'
          ? 'Verification email sent — check your inbox (and spam).'
          : 'Please verify your email address to secure your account.'}
      </span>
      {state !== 'sent' && (
        <button type="button" onClick={() => void resend()} disabled={state === 'sending'}>
          {state === 'sending' ? 'Sending…' : 'Resend'}
        </button>
      )}
      <button
        type="button"
        onClick={() => {
          storageSet(key, '1', 'session');
          setDismissed(true);
        }}
      >
        Dismiss
      </button>
    </div>
  );
}
