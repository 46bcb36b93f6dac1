import { useEffect, useRef, useState, type FormEvent } from 'react';
import { isDesktopHost } from '../platform/host';
import { openExternal } from '../platform/opener';
import { displayUserCode, pollForDesktopSignIn, spokenUserCode } from './desktopSignIn';
import { service, serviceOrigin, userFacingError } from './serviceClient';
import { signIn, type SessionUser } from './session';
import './SignInScreen.css';

type Provider = 'google' | 'facebook';

const PROVIDER_NAMES: Record<Provider, string> = { google: 'Google', facebook: 'Facebook' };
const BROWSER_FAILED = "Couldn't open your browser. Please try again.";
const TIMED_OUT = 'Sign-in timed out. Please try again.';

type SsoState =
  | { phase: 'idle' }
  | { phase: 'starting'; provider: Provider }
  | { phase: 'waiting'; provider: Provider; userCode: string };

export interface SignInScreenProps {
  initialRememberMe: boolean;
  onSignedIn?: (user: SessionUser) => void;
}

/** Opens one of the service's own pages; false when no browser could be opened. */
function openServicePage(path: string): Promise<boolean> {
  return openExternal(`${serviceOrigin()}${path}`);
}

function ProviderIcon({ provider }: { provider: Provider }) {
  return (
    <span className={`sign-in-provider-icon sign-in-provider-icon--${provider}`} aria-hidden="true">
      {provider === 'google' ? 'G' : 'f'}
    </span>
  );
}

export function SignInScreen({ initialRememberMe, onSignedIn }: SignInScreenProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [rememberMe, setRememberMeState] = useState(initialRememberMe);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [providers, setProviders] = useState<{ google: boolean; facebook: boolean }>({ google: false, facebook: false });
  const [sso, setSso] = useState<SsoState>({ phase: 'idle' });
  const [browserNote, setBrowserNote] = useState(false);
  const abortRef = useRef<AbortController | null>(null);

  useEffect(() => {
    let live = true;
    service()
      .auth.oauthProviders.query()
      .then((p) => live && setProviders({ google: p.google === true, facebook: p.facebook === true }))
      .catch(() => {});
    return () => {
      live = false;
      // Leaving the screen cancels a pending hand-off.
      abortRef.current?.abort();
    };
  }, []);

  const ssoPending = sso.phase !== 'idle';
  const disabled = busy || ssoPending;

  const openPage = (path: string) => {
    setError(null);
    void openServicePage(path).then((opened) => {
      if (!opened) setError(BROWSER_FAILED);
    });
  };

  const finish = (token: string, user: SessionUser) => {
    signIn(token, user, rememberMe);
    onSignedIn?.(user);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (disabled || email === '' || password === '') return;
    setError(null);
    setBusy(true);
    try {
      const result = await service().auth.login.mutate({ email, password });
      finish(result.token, result.user as unknown as SessionUser);
    } catch (err) {
      setError(userFacingError(err));
      setBusy(false);
    }
  };

  const cancel = () => {
    abortRef.current?.abort();
    abortRef.current = null;
    setSso({ phase: 'idle' });
    setBrowserNote(false);
  };

  const startSso = async (provider: Provider) => {
    setError(null);
    setBrowserNote(false);
    const controller = new AbortController();
    abortRef.current?.abort();
    abortRef.current = controller;
    setSso({ phase: 'starting', provider });
    try {
      const init = await service().auth.initDesktopOAuth.mutate({ provider });
      if (controller.signal.aborted) return;
      setSso({ phase: 'waiting', provider, userCode: init.userCode });
      const inHost = isDesktopHost();
      const opened = await (inHost ? openExternal(init.oauthUrl) : openExternal(init.oauthUrl, { width: 520, height: 700 }));
      if (!opened) {
        setError(BROWSER_FAILED);
        cancel();
        return;
      }
      if (!inHost) setBrowserNote(true);
      const result = await pollForDesktopSignIn({
        signal: controller.signal,
        poll: (signal) => service().auth.pollDesktopOAuth.query({ nonce: init.nonce }, { signal }),
      });
      if (controller.signal.aborted) return;
      abortRef.current = null;
      if (result === null) {
        setSso({ phase: 'idle' });
        setBrowserNote(false);
        setError(TIMED_OUT);
        return;
      }
      finish(result.token, result.user);
    } catch (err) {
      if (controller.signal.aborted) return;
      abortRef.current = null;
      setSso({ phase: 'idle' });
      setBrowserNote(false);
      setError(userFacingError(err));
    }
  };

  const anyProvider = providers.google || providers.facebook;
  const registerUrl = `${serviceOrigin()}/auth/register`;

  return (
    <main className="sign-in" data-testid="account.sign-in">
      <section className="sign-in-card" aria-labelledby="sign-in-title">
        <div className="sign-in-mark" aria-hidden="true" data-mark="🎵">
          {/* Drawn rather than typed: machines without an emoji font would show an empty box. */}
          <svg viewBox="0 0 24 24" width="34" height="34" fill="currentColor">
            <path d="M9 17.5a2.5 2.5 0 1 1-2.5-2.5c.55 0 1.06.18 1.5.48V5.2l11-2.2v12.5a2.5 2.5 0 1 1-2.5-2.5c.55 0 1.06.18 1.5.48V7.04l-9 1.8V17.5z" />
          </svg>
        </div>
        <h1 id="sign-in-title" className="sign-in-title">
          Songloft Zez
        </h1>
        <p className="sign-in-subtitle">Sign in to continue</p>

        {anyProvider && (
          <div className="sign-in-providers">
            {(['google', 'facebook'] as const)
              .filter((p) => providers[p])
              .map((p) => (
                <button
                  key={p}
                  type="button"
                  className="sign-in-provider"
                  data-testid={`account.sign-in.${p}`}
                  disabled={disabled}
                  onClick={() => void startSso(p)}
                >
                  {ssoPending && sso.provider === p ? <span className="sign-in-spinner" aria-hidden="true" /> : <ProviderIcon provider={p} />}
                  Continue with {PROVIDER_NAMES[p]}
                </button>
              ))}
            <div className="sign-in-divider" role="separator">
              <span>or</span>
            </div>
          </div>
        )}

        {sso.phase !== 'idle' && (
          <div className="sign-in-status" role="status" aria-live="polite" data-testid="account.sign-in.sso-status">
            {sso.phase === 'starting' ? (
              <p>Starting sign-in…</p>
            ) : (
              <>
                <p>Finish signing in with {PROVIDER_NAMES[sso.provider]} in your browser. When it asks, enter this code:</p>
                <p className="sign-in-code" aria-label={spokenUserCode(sso.userCode)} data-testid="account.sign-in.user-code">
                  {displayUserCode(sso.userCode)}
                </p>
                <p>Then return to this window.</p>
                {browserNote && <p>Complete sign-in in the browser window that just opened.</p>}
              </>
            )}
            <button type="button" className="sign-in-secondary" onClick={cancel} data-testid="account.sign-in.cancel">
              Cancel
            </button>
          </div>
        )}

        <form className="sign-in-form" onSubmit={(e) => void submit(e)} noValidate>
          <label className="sign-in-field">
            <span>Email</span>
            <input
              type="email"
              name="email"
              autoComplete="username"
              placeholder="you@example.com"
              value={email}
              disabled={disabled}
              onChange={(e) => setEmail(e.target.value)}
              data-testid="account.sign-in.email"
            />
          </label>
          <label className="sign-in-field">
            <span>Password</span>
            <input
              type="password"
              name="password"
              autoComplete="current-password"
              placeholder="••••••••"
              value={password}
              disabled={disabled}
              onChange={(e) => setPassword(e.target.value)}
              data-testid="account.sign-in.password"
            />
          </label>
          <div className="sign-in-row">
            <label className="sign-in-check">
              <input
                type="checkbox"
                checked={rememberMe}
                disabled={disabled}
                onChange={(e) => setRememberMeState(e.target.checked)}
                data-testid="account.sign-in.remember"
              />
              <span>
                Remember me <span className="sign-in-hint">(uncheck to sign out when the app closes)</span>
              </span>
            </label>
          </div>
          {error !== null && (
            <div className="sign-in-error" role="alert" data-testid="account.sign-in.error">
              {error}
            </div>
          )}
          <button
            type="submit"
            className="sign-in-primary"
            disabled={disabled || email === '' || password === ''}
            data-testid="account.sign-in.submit"
          >
            {busy ? 'Signing in…' : 'Sign in'}
          </button>
        </form>

        <div className="sign-in-links">
          <button type="button" className="sign-in-link" onClick={() => openPage('/auth/forgot')} disabled={disabled}>
            Forgot your password?
          </button>
          <p>
            Don't have an account?{' '}
            <button type="button" className="sign-in-link" onClick={() => openPage('/auth/register')} disabled={disabled}>
              Register at {registerUrl}
            </button>
          </p>
        </div>
      </section>
    </main>
  );
}
