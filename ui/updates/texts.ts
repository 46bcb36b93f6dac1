// The words the banner and the Updates section share.
import type { UpdateState } from './updateStore';

export const PRODUCT_NAME = 'Songloft Zez';
export const UNSUPPORTED_TEXT = `This version of ${PRODUCT_NAME} is no longer supported.`;
export const DOWNLOAD_LATEST = 'Download the latest version';
export const INSTALLING_TEXT = 'Installing — the app will restart automatically…';

export function offerText(version: string, required: boolean): string {
  return `Version ${version} is ${required ? 'required' : 'available'}`;
}

/** "Downloading update — 42%", or with an ellipsis while the size is unknown. */
export function downloadingText(s: Pick<UpdateState, 'downloadedBytes' | 'totalBytes'>): string {
  if (s.totalBytes === null || s.totalBytes <= 0) return 'Downloading update…';
  const percent = Math.min(100, Math.floor((s.downloadedBytes / s.totalBytes) * 100));
  return `Downloading update — ${percent}%`;
}

/** "{lead}: {message}", or "{lead}." without one. */
export function withMessage(lead: string, message: string | null): string {
  return message ? `${lead}: ${message}` : `${lead}.`;
}
