// The signed-out window: the sign-in screen, loaded as its own chunk.
import { useEffect } from 'react';
import { readRememberMe } from '../account/session';
import { SignInScreen } from '../account/SignInScreen';
import { useReportWindowReady } from './windowReady';

export default function SignedOut() {
  useReportWindowReady();
  // Signing in is what comes next: fetch the workspace once this screen is up, so it opens without a blank pause.
  useEffect(() => {
    const t = setTimeout(() => void import('./SignedIn').catch(() => {}), 500);
    return () => clearTimeout(t);
  }, []);
  return <SignInScreen initialRememberMe={readRememberMe()} />;
}
