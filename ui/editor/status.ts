// What the status line says about saving. It speaks only of a save that is
// actually running: an edit waiting for the idle timer is not being saved
// yet, and one with a blank title cannot be saved at all.
import { SYNC_WAITING_STATUS } from '../account/songNotices';

export const NEEDS_TITLE_STATUS = 'Not saved — needs a title';
export const UNSAVED_STATUS = 'Unsaved changes';

export interface SaveStatusInput {
  isDraft: boolean;
  dirty: boolean;
  saving: boolean;
  titleBlank: boolean;
  syncPending: boolean;
  syncWaiting: boolean;
}

export function saveStatusText(s: SaveStatusInput): string {
  if (s.dirty && s.titleBlank) return NEEDS_TITLE_STATUS;
  if (s.isDraft) return s.dirty ? 'New — unsaved' : 'New';
  if (s.saving) return 'Saving...';
  if (s.dirty) return UNSAVED_STATUS;
  if (s.syncPending) return s.syncWaiting ? SYNC_WAITING_STATUS : 'Saved · syncing…';
  return 'Saved';
}
