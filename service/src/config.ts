import os from "node:os";
import path from "node:path";
import { storageSettingsFromEnv, type StorageSettings } from "./storage/settings.js";
import { aiSettingsFromEnv, type AiSettings } from "./ai/settings.js";

export interface OAuthProviderConfig {
  clientId: string;
  clientSecret: string;
  authorizeUrl: string;
  tokenUrl: string;
  userInfoUrl: string;
  scope: string;
}

export interface ServiceConfig {
  port: number;
  host: string;
  dataDir: string;
  /** PostgreSQL connection string; SQLite in dataDir when absent. */
  databaseUrl: string | null;
  /** PostgreSQL connections each instance keeps; a save holds one for its transaction. */
  databasePool: number;
  corsOrigins: string[];
  /** Clients identifying with an older version are refused; null accepts all. */
  minClientVersion: string | null;
  /** Origin the service is reachable at, used in links it hands out. */
  publicOrigin: string;
  /** External RFC 3161 authority; the service's own authority when null. */
  tsaUrl: string | null;
  /** PEM file of the outside authority's root certificate, copied into certificates for verifiers. */
  tsaCaFile: string | null;
  oauth: { google: OAuthProviderConfig | null; facebook: OAuthProviderConfig | null };
  /** Mail relay (smtp:// or smtps://); without one, messages go to the mail folder. */
  smtpUrl: string | null;
  mailFrom: string;
  sessionDays: number;
  /** Largest request body; a larger declared length is refused before the body is read. */
  maxBodyBytes: number;
  /** Largest body read for a caller without a valid session (sign-in, feedback). */
  anonymousBodyBytes: number;
  /** Operations one batched request may carry. */
  maxBatchOperations: number;
  loginLimits: { perAccount: number; perAddress: number; windowMs: number };
  /** New accounts per address and hour through the registration page. */
  registrationsPerHour: number;
  /** Load balancers whose X-Forwarded-For names the caller. */
  trustedProxies: Set<string>;
  /** Backup writers: the local backup root and the providers' addresses. */
  storage: StorageSettings;
  /** The writing assistant's chat-completions backend; off without a base address. */
  ai: AiSettings;
  /** Lets tests move the clock for expiry checks. */
  now: () => number;
}

export const DEFAULT_CORS_ORIGINS = ["songloft://main", "http://127.0.0.1:5173", "http://localhost:5173"];

function defaultDataDir(env: NodeJS.ProcessEnv): string {
  const base = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME)
    ? env.XDG_DATA_HOME
    : path.join(os.homedir(), ".local", "share");
  return path.join(base, "app.songloft.zez", "service");
}

function providerFromEnv(env: NodeJS.ProcessEnv, name: "GOOGLE" | "FACEBOOK", defaults: Omit<OAuthProviderConfig, "clientId" | "clientSecret">): OAuthProviderConfig | null {
  const clientId = env[`SONGLOFT_OAUTH_${name}_CLIENT_ID`];
  const clientSecret = env[`SONGLOFT_OAUTH_${name}_CLIENT_SECRET`];
  if (!clientId || !clientSecret) return null;
  return {
    clientId,
    clientSecret,
    authorizeUrl: env[`SONGLOFT_OAUTH_${name}_AUTHORIZE_URL`] || defaults.authorizeUrl,
    tokenUrl: env[`SONGLOFT_OAUTH_${name}_TOKEN_URL`] || defaults.tokenUrl,
    userInfoUrl: env[`SONGLOFT_OAUTH_${name}_USERINFO_URL`] || defaults.userInfoUrl,
    scope: env[`SONGLOFT_OAUTH_${name}_SCOPE`] || defaults.scope,
  };
}

const VERSION_RE = /^\d{1,4}\.\d{1,4}\.\d{1,4}(-[a-z0-9.]{1,24})?$/;

export function loadConfig(env: NodeJS.ProcessEnv = process.env, overrides: Partial<ServiceConfig> = {}): ServiceConfig {
  const port = env.PORT ? Number(env.PORT) : 3000;
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`PORT is not a port number: ${env.PORT}`);
  const host = env.SONGLOFT_HOST || "127.0.0.1";
  const minClientVersion = env.SONGLOFT_MIN_CLIENT_VERSION || null;
  if (minClientVersion && !VERSION_RE.test(minClientVersion)) {
    throw new Error(`SONGLOFT_MIN_CLIENT_VERSION is not a version: ${minClientVersion}`);
  }
  const corsOrigins = env.SONGLOFT_CORS_ORIGINS
    ? env.SONGLOFT_CORS_ORIGINS.split(",").map((s) => s.trim()).filter(Boolean)
    : DEFAULT_CORS_ORIGINS;
  const dataDir = env.SONGLOFT_DATA_DIR || defaultDataDir(env);
  const config: ServiceConfig = {
    port,
    host,
    dataDir,
    databaseUrl: env.DATABASE_URL || null,
    databasePool: env.SONGLOFT_DB_POOL ? Number(env.SONGLOFT_DB_POOL) : 10,
    corsOrigins,
    minClientVersion,
    publicOrigin: (env.SONGLOFT_PUBLIC_ORIGIN || `http://127.0.0.1:${port}`).replace(/\/+$/, ""),
    tsaUrl: env.SONGLOFT_TSA_URL || null,
    tsaCaFile: env.SONGLOFT_TSA_CA_FILE || null,
    oauth: {
      google: providerFromEnv(env, "GOOGLE", {
        authorizeUrl: "https://accounts.google.com/o/oauth2/v2/auth",
        tokenUrl: "https://oauth2.googleapis.com/token",
        userInfoUrl: "https://openidconnect.googleapis.com/v1/userinfo",
        scope: "openid email profile",
      }),
      facebook: providerFromEnv(env, "FACEBOOK", {
        authorizeUrl: "https://www.facebook.com/v19.0/dialog/oauth",
        tokenUrl: "https://graph.facebook.com/v19.0/oauth/access_token",
        userInfoUrl: "https://graph.facebook.com/me?fields=id,name,email",
        scope: "email",
      }),
    },
    smtpUrl: env.SONGLOFT_SMTP_URL || null,
    mailFrom: env.SONGLOFT_MAIL_FROM || "no-reply@songloft.localhost",
    sessionDays: 30,
    maxBodyBytes: 32 * 1024 * 1024,
    anonymousBodyBytes: 64 * 1024,
    maxBatchOperations: 1000,
    loginLimits: { perAccount: 5, perAddress: 30, windowMs: 15 * 60 * 1000 },
    registrationsPerHour: env.SONGLOFT_REGISTRATIONS_PER_HOUR ? Number(env.SONGLOFT_REGISTRATIONS_PER_HOUR) : 20,
    trustedProxies: new Set((env.SONGLOFT_TRUSTED_PROXIES ?? "").split(",").map((s) => s.trim()).filter(Boolean)),
    storage: storageSettingsFromEnv(env, dataDir),
    ai: aiSettingsFromEnv(env),
    now: () => Date.now(),
    ...overrides,
  };
  return config;
}

export { VERSION_RE };
