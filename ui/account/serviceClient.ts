// The one client every feature uses to reach the online service: batched
// remote procedures with an envelope that keeps dates, maps and sets intact,
// the bearer token and the client-identification header, and the two global
// reactions to errors (session over, client too old).
import { createTRPCClient, httpBatchLink, TRPCClientError, type TRPCLink } from '@trpc/client';
import { observable } from '@trpc/server/observable';
import { QueryCache, QueryClient, MutationCache } from '@tanstack/react-query';
import superjson from 'superjson';
import type { AppRouter } from '../../service/src/router';
import { invoke, isDesktopHost } from '../platform/host';
import { getToken } from './token';

export type { AppRouter };

const RPC_SEGMENT = 'trpc';
const DEFAULT_ORIGIN = 'http://127.0.0.1:3000';

/** "https://x/api/" and "https://x/" both mean the service at "https://x". */
export function normalizeOrigin(origin: string): string {
  let o = origin.trim();
  if (o.endsWith('/api/')) o = o.slice(0, -5);
  else if (o.endsWith('/api')) o = o.slice(0, -4);
  if (o.endsWith('/')) o = o.slice(0, -1);
  return o;
}

export function serviceOrigin(): string {
  // A test build of the desktop host names the service it was started with
  // (on a free port) before any script runs; it wins over the build setting.
  const fromHost = (globalThis as { __songloftServiceOrigin?: unknown }).__songloftServiceOrigin;
  const configured =
    (typeof fromHost === 'string' && fromHost) ||
    (import.meta.env.VITE_SONGLOFT_SERVICE_ORIGIN as string | undefined) ||
    DEFAULT_ORIGIN;
  return normalizeOrigin(configured);
}

export function rpcEndpoint(origin = serviceOrigin()): string {
  return `${normalizeOrigin(origin)}/api/${RPC_SEGMENT}`;
}

// ---------------------------------------------------------------------------
// Identification header

const VERSION_RE = /^\d{1,4}\.\d{1,4}\.\d{1,4}(-[a-z0-9.]{1,24})?$/;
const PLATFORM_RE = /^[a-z0-9_-]{1,32}$/;
const CHANNEL_RE = /^[a-z0-9_-]{1,16}$/;

/** The header value, or null when any part is missing or malformed (then the header is left out). */
export function clientIdentification(version: unknown, platform: unknown, channel: unknown): string | null {
  if (typeof version !== 'string' || !VERSION_RE.test(version)) return null;
  if (typeof platform !== 'string' || !PLATFORM_RE.test(platform)) return null;
  if (typeof channel !== 'string' || !CHANNEL_RE.test(channel)) return null;
  return `desktop/${version} (${platform}; ${channel})`;
}

export function buildChannel(): string {
  return (import.meta.env.VITE_SONGLOFT_CHANNEL as string | undefined) || 'direct';
}

let identification: Promise<string | null> | null = null;

/** Worked out once per run; outside the desktop host there is no header. */
export function identificationHeader(): Promise<string | null> {
  identification ??= (async () => {
    if (!isDesktopHost()) return null;
    try {
      const platform = await invoke<string>('client_platform');
      return clientIdentification(import.meta.env.VITE_SONGLOFT_VERSION, platform, buildChannel());
    } catch {
      return null;
    }
  })();
  return identification;
}

export function resetIdentificationForTests(): void {
  identification = null;
}

// ---------------------------------------------------------------------------
// Token and global handlers

export { getToken, setToken } from './token';

let sessionEndedHandler: (() => void) | null = null;
let upgradeRequiredHandler: (() => void) | null = null;

/** At most one is registered; registering replaces the previous one. Returns the unregister. */
export function setSessionEndedHandler(handler: (() => void) | null): () => void {
  sessionEndedHandler = handler;
  return () => {
    if (sessionEndedHandler === handler) sessionEndedHandler = null;
  };
}

export function setUpgradeRequiredHandler(handler: (() => void) | null): () => void {
  upgradeRequiredHandler = handler;
  return () => {
    if (upgradeRequiredHandler === handler) upgradeRequiredHandler = null;
  };
}

/** The upper-case error name of a failure, such as "UNAUTHORIZED", when it has one. */
export function errorCode(error: unknown): string | undefined {
  if (error instanceof TRPCClientError) {
    const code = (error.data as { code?: unknown } | undefined)?.code;
    return typeof code === 'string' ? code : undefined;
  }
  return undefined;
}

function reactToError(error: unknown, tokenAtRequest: string | null): void {
  const code = errorCode(error);
  if (code === 'UNAUTHORIZED' && tokenAtRequest !== null) sessionEndedHandler?.();
  if (code === 'PRECONDITION_REQUIRED') upgradeRequiredHandler?.();
}

/** Watches every operation's outcome so the reactions apply to direct calls and cached queries alike. */
const errorWatchLink: TRPCLink<AppRouter> = () => ({ next, op }) =>
  observable((observer) => {
    const tokenAtRequest = getToken();
    return next(op).subscribe({
      next: (value) => observer.next(value),
      error: (err) => {
        reactToError(err, tokenAtRequest);
        observer.error(err);
      },
      complete: () => observer.complete(),
    });
  });

export interface ClientOptions {
  url?: string;
  fetch?: typeof fetch;
}

export function createServiceClient(options: ClientOptions = {}) {
  return createTRPCClient<AppRouter>({
    links: [
      errorWatchLink,
      httpBatchLink({
        url: options.url ?? rpcEndpoint(),
        transformer: superjson,
        fetch: options.fetch ?? ((input, init) => globalThis.fetch(input, init)),
        async headers() {
          const headers: Record<string, string> = {};
          const token = getToken();
          if (token) headers.Authorization = `Bearer ${token}`;
          const id = await identificationHeader();
          if (id) headers['X-Songloft-Client'] = id;
          return headers;
        },
      }),
    ],
  });
}

export type ServiceClient = ReturnType<typeof createServiceClient>;

let sharedClient: ServiceClient | null = null;

export function service(): ServiceClient {
  sharedClient ??= createServiceClient();
  return sharedClient;
}

/** Tests point the shared client at their own service. */
export function setServiceClient(client: ServiceClient | null): void {
  sharedClient = client;
}

// ---------------------------------------------------------------------------
// Query cache

export const FRESH_FOR_MS = 5 * 60 * 1000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache(),
    mutationCache: new MutationCache(),
    defaultOptions: {
      queries: { staleTime: FRESH_FOR_MS, retry: 1, refetchOnWindowFocus: false },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();

// ---------------------------------------------------------------------------
// Error texts shown to people

export const NETWORK_FAILURE_TEXT = 'Unable to reach the server. Please check your internet connection and try again.';
export const UNEXPECTED_ERROR_TEXT = 'An unexpected error occurred. Please try again.';

/** True when the request never got an answer from the service. */
export function isNetworkFailure(error: unknown): boolean {
  if (!(error instanceof TRPCClientError)) return error instanceof TypeError;
  if (error.data !== undefined && error.data !== null) return false;
  const cause = (error as { cause?: unknown }).cause;
  return cause instanceof TypeError || /fetch|network/i.test(error.message);
}

export function userFacingError(error: unknown): string {
  if (isNetworkFailure(error)) return NETWORK_FAILURE_TEXT;
  if (error instanceof Error && error.message) return error.message;
  return UNEXPECTED_ERROR_TEXT;
}
