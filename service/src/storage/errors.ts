import { ServiceError } from "../errors.js";

export type ProviderId = "dropbox" | "onedrive" | "google-drive" | "icloud" | "local";

export const PROVIDER_LABELS: Record<ProviderId, string> = {
  dropbox: "Dropbox",
  onedrive: "Microsoft OneDrive",
  "google-drive": "Google Drive",
  icloud: "iCloud Drive",
  local: "Local folder",
};

/**
 * The provider refused the user's token (expired or revoked). A code of its own, because the
 * app answers it by refreshing the token once and asking the user to reconnect when that fails;
 * "UNAUTHORIZED" would read as the end of the user's session with this service.
 */
export const EXPIRED_CODE = "PRECONDITION_FAILED";
/** No room left at the provider (or on the service's disk): retrying cannot help until the user acts. */
export const FULL_CODE = "FORBIDDEN";

export function connectionExpired(label: string): ServiceError {
  return new ServiceError({
    code: EXPIRED_CODE,
    message: `${label} did not accept the connection: it has expired or was revoked. Reconnect ${label} in Sync & Backup settings.`,
  });
}

export function driveFull(label: string): ServiceError {
  return new ServiceError({
    code: FULL_CODE,
    message: `${label} is full, so the backup could not be written. Free up space in ${label} or choose another backup provider.`,
  });
}

export function providerFailed(label: string, what: string, status: number, text: string): ServiceError {
  return new ServiceError({ code: "BAD_GATEWAY", message: `${label} ${what} failed [${status}]: ${text}` });
}

export function unreachable(label: string, reason: string): ServiceError {
  return new ServiceError({ code: "BAD_GATEWAY", message: `Could not reach ${label}: ${reason}` });
}

/** Failures that stop a run over many songs: every further song would meet them too. */
export function stopsTheRun(e: unknown): boolean {
  return e instanceof ServiceError && (e.code === EXPIRED_CODE || e.code === FULL_CODE || e.code === "INTERNAL_SERVER_ERROR");
}
