// Takes are the writer's own voice. With "keep recordings" off they last only
// as long as the session: closing the window deletes the recordings of every
// song in the signed-in account's local table, soft-deleted ones included.
// Sign-out applies the same rule from the account gate, which may not import
// this folder; both delete through `deleteRecordingsWithin`.
//
// The ids are followed while the window is open because a closing window has
// little time. The host waits for the page, so there the song ids are enough:
// one transaction through the index. A browser tab that closes runs no task
// after `pagehide`, so there the takes' own ids are followed as well and the
// deletes are all requested inside the handler.
import { liveQuery } from 'dexie';
import { useCallback, useEffect, useRef } from 'react';
import type { PreparedAccount } from '../account/preparation';
import { deleteRecordingsAtOnce, deleteRecordingsWithin, recordingIdsOfSongs } from '../account/recordings';
import { isDesktopHost } from '../platform/host';

/** The host holds the close until the page lets go; this bounds how long we make the user wait. */
export const CLOSE_DELETE_LIMIT_MS = 3000;

/** Returns the work to run once the host's window close is decided; it never throws. */
export function useSessionRetention(prepared: PreparedAccount, keepRecordingsAfterSession: boolean): () => Promise<void> {
  const songIds = useRef<string[]>([]);
  const keep = useRef(keepRecordingsAfterSession);
  keep.current = keepRecordingsAfterSession;

  // Followed whatever the setting, so that turning it off just before closing still finds them.
  useEffect(() => {
    const inBrowser = !isDesktopHost();
    let recordingIds: string[] = [];
    let takes: { unsubscribe(): void } | null = null;
    // Only a browser tab needs the takes' own ids. Their live query is kept
    // apart from the songs' and remade when the songs change: reading both
    // databases in one live query made the editor show a queued copy as synced.
    const followTakes = (ids: string[]) => {
      takes?.unsubscribe();
      takes = liveQuery(() => recordingIdsOfSongs(ids)).subscribe({
        next: (keys) => (recordingIds = keys),
        error: (e) => console.error('[Recordings] could not follow the takes that end with the session', e),
      });
    };
    const songs = liveQuery(() => prepared.account.songs.allIds()).subscribe({
      next: (ids) => {
        const changed = !sameIds(songIds.current, ids);
        songIds.current = ids;
        if (inBrowser && changed) followTakes(ids);
      },
      error: (e) => console.error('[Recordings] could not follow the songs whose takes end with the session', e),
    });
    // A page kept for going back is not closed; one that is discarded is.
    const onPageHide = (e: PageTransitionEvent) => {
      if (!e.persisted && !keep.current) deleteRecordingsAtOnce(recordingIds);
    };
    if (inBrowser) window.addEventListener('pagehide', onPageHide);
    return () => {
      songs.unsubscribe();
      takes?.unsubscribe();
      songIds.current = [];
      window.removeEventListener('pagehide', onPageHide);
    };
  }, [prepared]);

  return useCallback(async () => {
    if (keep.current) return;
    await deleteRecordingsWithin(songIds.current, CLOSE_DELETE_LIMIT_MS, 'window close');
  }, []);
}

// Primary keys come sorted, so equal sets are equal lists.
function sameIds(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}
