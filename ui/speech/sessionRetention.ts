// Takes are the writer's own voice. With "keep recordings" off they last only
// as long as the session: closing the window deletes the recordings of every
// song in the signed-in account's local table, soft-deleted ones included.
// Sign-out applies the same rule from the account gate, which may not import
// this folder; both delete through `deleteRecordingsWithin`.
//
// The ids are followed while the window is open because a closing window has
// little time: the deletion is one transaction with nothing to look up first.
import { liveQuery } from 'dexie';
import { useCallback, useEffect, useRef } from 'react';
import type { PreparedAccount } from '../account/preparation';
import { deleteRecordingsWithin } from '../account/recordings';

/** The host holds the close until the page lets go; this bounds how long we make the user wait. */
export const CLOSE_DELETE_LIMIT_MS = 3000;

/** Returns the work to run once the window's close is decided; it never throws. */
export function useSessionRetention(prepared: PreparedAccount, keepRecordingsAfterSession: boolean): () => Promise<void> {
  const songIds = useRef<string[]>([]);
  const keep = useRef(keepRecordingsAfterSession);
  keep.current = keepRecordingsAfterSession;

  useEffect(() => {
    songIds.current = [];
    if (keepRecordingsAfterSession) return;
    const sub = liveQuery(() => prepared.account.songs.allIds()).subscribe({
      next: (ids) => (songIds.current = ids),
      error: (e) => console.error('[Recordings] could not follow the songs whose takes end with the session', e),
    });
    return () => sub.unsubscribe();
  }, [prepared, keepRecordingsAfterSession]);

  return useCallback(async () => {
    if (keep.current) return;
    await deleteRecordingsWithin(songIds.current, CLOSE_DELETE_LIMIT_MS, 'window close');
  }, []);
}
