// The account page's data actions: a full export of what the service holds
// for this account, and deleting the account.
import { saveFile } from '../platform/files';
import { service } from './serviceClient';

export const EXPORT_READY = 'Your data export is ready.';
export const EXPORT_FAILED = 'Could not export your data. Please try again.';
export const DELETE_FAILED = 'Could not delete your account. Please try again.';

export function exportFileName(today = new Date()): string {
  const y = today.getFullYear();
  const m = String(today.getMonth() + 1).padStart(2, '0');
  const d = String(today.getDate()).padStart(2, '0');
  return `songloft-pro-data-${y}-${m}-${d}.json`;
}

/** Resolves with the toast text to show, or null when the user cancelled the save dialog. */
export async function exportMyData(): Promise<string | null> {
  try {
    const data = await service().user.exportMyData.query();
    const written = await saveFile(JSON.stringify(data, null, 2), exportFileName(), { name: 'JSON', extensions: ['json'] });
    return written ? EXPORT_READY : null;
  } catch (e) {
    console.error('[Account] data export failed', e);
    return EXPORT_FAILED;
  }
}

export const DELETE_CONFIRMATION = 'DELETE';

export function canConfirmDeletion(typed: string): boolean {
  return typed === DELETE_CONFIRMATION;
}

/** Resolves null on success, else the text to show beside the fields. */
export async function deleteMyAccount(password: string): Promise<string | null> {
  try {
    await service().user.deleteMyAccount.mutate(password === '' ? { confirm: true } : { password, confirm: true });
    return null;
  } catch (e) {
    return e instanceof Error && e.message ? e.message : DELETE_FAILED;
  }
}
