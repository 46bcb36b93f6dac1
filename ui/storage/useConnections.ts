// Connection status of each OAuth provider for one account, and the actions
// that move it: idle → authenticating → authenticated | error; error → (Retry)
// authenticating; authenticated → (Disconnect) idle. Everything is made again
// when the account changes, and an attempt that outlives its account is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { connectProvider, browserPopupEnv, type PopupEnv } from './authorize';
import { createOAuthManager, type Fetch, type OAuthManager } from './oauthManager';
import { OAUTH_PROVIDERS, oauthConfigs, buildSettings, requiresAuth, type BuildSettings } from './providers';
import { createTokenStore, onTokenChange } from './tokenStore';

export type ConnectionStatus = { name: 'idle' } | { name: 'authenticating' } | { name: 'authenticated' } | { name: 'error'; message: string };

export interface ConnectionOptions {
  settings?: BuildSettings;
  appOrigin?: string;
  popupEnv?: () => PopupEnv;
  fetch?: Fetch;
}

export interface Connections {
  manager: OAuthManager;
  status: (provider: string) => ConnectionStatus;
  /** Idle as far as is known: false until the stored token has been looked at. */
  knownIdle: (provider: string) => boolean;
  connect: (provider: string) => void;
  disconnect: (provider: string) => void;
  /** The token went bad (expired, refresh refused): show the provider as not connected. */
  markDisconnected: (provider: string) => void;
}

export function makeManager(accountId: string, options: ConnectionOptions = {}): OAuthManager {
  const origin = options.appOrigin ?? window.location.origin;
  return createOAuthManager({ store: createTokenStore(accountId), configs: oauthConfigs(options.settings ?? buildSettings(), origin), fetch: options.fetch });
}

export function useConnections(accountId: string, options: ConnectionOptions = {}): Connections {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const manager = useMemo(() => makeManager(accountId, optionsRef.current), [accountId]);
  const [statuses, setStatuses] = useState<Record<string, ConnectionStatus>>({});
  const inFlight = useRef(new Set<string>());
  const current = useRef(manager);
  current.current = manager;

  useEffect(() => {
    setStatuses({});
    inFlight.current = new Set();
    let live = true;
    // A stored token counts only when it is usable, which may take a refresh.
    for (const p of OAUTH_PROVIDERS) {
      void manager.getToken(p).then((t) => {
        if (live && current.current === manager) setStatuses((s) => (s[p] ? s : { ...s, [p]: t ? { name: 'authenticated' } : { name: 'idle' } }));
      });
    }
    // A token stored or dropped elsewhere (a backup whose refresh was refused, another window) shows at once;
    // a connection in progress or its error is left to the attempt that owns it.
    const stop = onTokenChange(accountId, (p, present) => {
      if (!live || current.current !== manager) return;
      setStatuses((s) => {
        const was = s[p]?.name;
        if (present && (was === undefined || was === 'idle')) return { ...s, [p]: { name: 'authenticated' } };
        if (!present && was === 'authenticated') return { ...s, [p]: { name: 'idle' } };
        return s;
      });
    });
    return () => {
      live = false;
      stop();
    };
  }, [manager, accountId]);

  const set = useCallback((forManager: OAuthManager, provider: string, status: ConnectionStatus) => {
    if (current.current === forManager) setStatuses((s) => ({ ...s, [provider]: status }));
  }, []);

  const connect = useCallback(
    (provider: string) => {
      const m = current.current;
      if (!requiresAuth(provider) || inFlight.current.has(provider)) return;
      inFlight.current.add(provider);
      const attempts = inFlight.current;
      set(m, provider, { name: 'authenticating' });
      const env = (optionsRef.current.popupEnv ?? browserPopupEnv)();
      connectProvider(m, provider, env)
        .then(
          () => set(m, provider, { name: 'authenticated' }),
          (e: unknown) => set(m, provider, { name: 'error', message: e instanceof Error ? e.message : String(e) }),
        )
        .finally(() => attempts.delete(provider));
    },
    [set],
  );

  const disconnect = useCallback(
    (provider: string) => {
      current.current.clearToken(provider);
      set(current.current, provider, { name: 'idle' });
    },
    [set],
  );

  const markDisconnected = useCallback((provider: string) => set(current.current, provider, { name: 'idle' }), [set]);

  return {
    manager,
    status: (provider) => statuses[provider] ?? { name: 'idle' },
    knownIdle: (provider) => statuses[provider]?.name === 'idle',
    connect,
    disconnect,
    markDisconnected,
  };
}
