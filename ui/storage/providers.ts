// The storage providers a backup can go to, and where each one's OAuth and
// file APIs live. Hosts and client ids are build settings: tests point a
// provider at a loopback fake by setting its origin, and an empty client id
// means this build cannot connect to that provider at all.

export type ProviderId = 'dropbox' | 'onedrive' | 'google-drive' | 'icloud' | 'local';
export type OAuthProviderId = 'dropbox' | 'onedrive' | 'google-drive';

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  oauth: boolean;
}

/** In the order the "Backup Provider" select offers them. */
export const PROVIDERS: readonly ProviderInfo[] = [
  { id: 'dropbox', label: 'Dropbox', oauth: true },
  { id: 'onedrive', label: 'Microsoft OneDrive', oauth: true },
  { id: 'google-drive', label: 'Google Drive', oauth: true },
  { id: 'icloud', label: 'iCloud Drive', oauth: false },
  { id: 'local', label: 'Local folder', oauth: false },
];

export const OAUTH_PROVIDERS: readonly OAuthProviderId[] = ['dropbox', 'onedrive', 'google-drive'];

export function providerLabel(id: string): string {
  return PROVIDERS.find((p) => p.id === id)?.label ?? id;
}

export function requiresAuth(provider: string): boolean {
  return provider !== 'local' && provider !== 'icloud';
}

export function isOAuthProvider(provider: string): provider is OAuthProviderId {
  return (OAUTH_PROVIDERS as readonly string[]).includes(provider);
}

export interface OAuthConfig {
  authorizationEndpoint: string;
  tokenEndpoint: string;
  scopes: string;
  clientId: string;
  redirectUri: string;
  clientSecret?: string;
}

/** Base addresses of the folder APIs. */
export interface ApiBases {
  /** Dropbox API version 2. */
  dropbox: string;
  /** The signed-in user's drive in Microsoft Graph 1.0. */
  onedrive: string;
  /** Google Drive API version 3. */
  googleDrive: string;
}

export interface BuildSettings {
  dropboxClientId?: string;
  onedriveClientId?: string;
  googleClientId?: string;
  /** One origin for all of that provider's endpoints; empty means its public hosts. */
  dropboxOrigin?: string;
  onedriveOrigin?: string;
  googleOrigin?: string;
}

const env = (name: string): string => {
  const v = (import.meta.env as Record<string, unknown>)[name];
  return typeof v === 'string' ? v.trim() : '';
};

export function buildSettings(): BuildSettings {
  return {
    dropboxClientId: env('VITE_SONGLOFT_DROPBOX_CLIENT_ID'),
    onedriveClientId: env('VITE_SONGLOFT_ONEDRIVE_CLIENT_ID'),
    googleClientId: env('VITE_SONGLOFT_GOOGLE_CLIENT_ID'),
    dropboxOrigin: env('VITE_SONGLOFT_DROPBOX_ORIGIN'),
    onedriveOrigin: env('VITE_SONGLOFT_ONEDRIVE_ORIGIN'),
    googleOrigin: env('VITE_SONGLOFT_GOOGLE_ORIGIN'),
  };
}

const trim = (origin: string) => origin.replace(/\/+$/, '');

export function redirectUri(origin: string): string {
  return `${trim(origin)}/oauth-callback.html`;
}

export function oauthConfigs(s: BuildSettings, appOrigin: string): Record<OAuthProviderId, OAuthConfig> {
  const redirect = redirectUri(appOrigin);
  const dropboxWeb = s.dropboxOrigin ? trim(s.dropboxOrigin) : 'https://www.dropbox.com';
  const dropboxApi = s.dropboxOrigin ? trim(s.dropboxOrigin) : 'https://api.dropboxapi.com';
  const microsoft = s.onedriveOrigin ? trim(s.onedriveOrigin) : 'https://login.microsoftonline.com';
  const googleAuth = s.googleOrigin ? trim(s.googleOrigin) : 'https://accounts.google.com';
  const googleToken = s.googleOrigin ? trim(s.googleOrigin) : 'https://oauth2.googleapis.com';
  return {
    dropbox: {
      authorizationEndpoint: `${dropboxWeb}/oauth2/authorize`,
      tokenEndpoint: `${dropboxApi}/oauth2/token`,
      scopes: 'files.content.write files.content.read',
      clientId: s.dropboxClientId ?? '',
      redirectUri: redirect,
    },
    onedrive: {
      authorizationEndpoint: `${microsoft}/common/oauth2/v2.0/authorize`,
      tokenEndpoint: `${microsoft}/common/oauth2/v2.0/token`,
      scopes: 'Files.ReadWrite offline_access',
      clientId: s.onedriveClientId ?? '',
      redirectUri: redirect,
    },
    'google-drive': {
      authorizationEndpoint: `${googleAuth}/o/oauth2/v2/auth`,
      tokenEndpoint: `${googleToken}/token`,
      scopes: 'https://www.googleapis.com/auth/drive.file',
      clientId: s.googleClientId ?? '',
      redirectUri: redirect,
    },
  };
}

export function apiBases(s: BuildSettings): ApiBases {
  return {
    dropbox: `${s.dropboxOrigin ? trim(s.dropboxOrigin) : 'https://api.dropboxapi.com'}/2`,
    onedrive: `${s.onedriveOrigin ? trim(s.onedriveOrigin) : 'https://graph.microsoft.com'}/v1.0/me/drive`,
    googleDrive: `${s.googleOrigin ? trim(s.googleOrigin) : 'https://www.googleapis.com'}/drive/v3`,
  };
}
