// Types of the fake provider servers, for TypeScript callers (the service's tests, the app's).

export interface UploadedFile {
  id: string;
  path: string;
  name: string;
  size: number;
  content: Buffer;
  mimeType: string;
  modified: Date;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  authorization: string | null;
}

export interface FakeProvider {
  readonly name: string;
  readonly origin: string;
  readonly authorizeUrl: string;
  readonly tokenUrl: string;
  readonly requests: RecordedRequest[];
  readonly authorizeRequests: Record<string, string>[];
  readonly tokenRequests: Record<string, string>[];
  issueTokens(): { accessToken: string; refreshToken: string; expiresIn: number };
  expireAccessTokens(): void;
  revokeRefreshTokens(): void;
  setAuthorizeMode(mode: "approve" | "deny" | "hold" | "wrong-state"): void;
  setDriveFull(full?: boolean): void;
  setPageLimit(n: number): void;
  failNext(opts: { method?: string; path: string | RegExp; status: number; body?: unknown; headers?: Record<string, string>; times?: number }): void;
  dropNextAnswer(opts: { method?: string; path: string | RegExp; times?: number }): void;
  files(): UploadedFile[];
  folders(): string[];
  readFile(path: string): Buffer | undefined;
  seedFolder(path: string): unknown;
  seedFile(path: string, content: string | Uint8Array): unknown;
  reset(): void;
}

export interface FakeDropbox extends FakeProvider {
  readonly apiBase: string;
  readonly contentBase: string;
}
export interface FakeOneDrive extends FakeProvider {
  readonly driveBase: string;
}
export interface FakeGoogleDrive extends FakeProvider {
  readonly apiBase: string;
  readonly uploadBase: string;
}

export interface CloudProviders {
  dropbox: FakeDropbox;
  onedrive: FakeOneDrive;
  googleDrive: FakeGoogleDrive;
  byId: { dropbox: FakeDropbox; onedrive: FakeOneDrive; "google-drive": FakeGoogleDrive };
  close(): Promise<void>;
}

export function startCloudProviders(opts?: { clientIds?: Partial<Record<"dropbox" | "onedrive" | "google-drive", string>> }): Promise<CloudProviders>;
