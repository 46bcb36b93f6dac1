// The live song list of the open account and the operations over it.
import { liveQuery } from 'dexie';
import { useEffect, useMemo, useState } from 'react';
import type { SongRecord } from '../account/localDb';
import type { PreparedAccount } from '../account/preparation';
import { deleteRecordingsOfSong } from '../account/recordings';
import { SongOperations } from './songs';

export interface SongLibrary {
  ops: SongOperations;
  songs: SongRecord[];
  loading: boolean;
  /** Song ids with an outbox entry waiting to be sent. */
  pending: Set<string>;
  /** Song ids whose saved changes the service refused: kept here, with nothing queued. */
  localOnly: Set<string>;
}

export function useSongLibrary(prepared: PreparedAccount): SongLibrary {
  const ops = useMemo(
    () =>
      new SongOperations({
        songs: prepared.account.songs,
        outbox: prepared.account.outbox,
        engine: prepared.songEngine,
        deleteRecordings: deleteRecordingsOfSong,
      }),
    [prepared],
  );
  const [songs, setSongs] = useState<SongRecord[] | null>(null);
  const [pending, setPending] = useState<Set<string>>(() => new Set());
  const [localOnly, setLocalOnly] = useState<Set<string>>(() => new Set());
  useEffect(() => {
    // The list and what is waiting to be sent are read together, in one snapshot: read apart, a
    // copy made of a refused edit could show in the list (and the editor move to it) before it
    // showed as waiting, and its status read "Saved" while it was still only on this device.
    const { db } = prepared.account;
    const live = liveQuery(() =>
      db.transaction('r', db.songs, db.outbox, async () => {
        const list = await prepared.account.songs.list();
        const queued = new Set((await prepared.account.outbox.list()).map((e) => e.entityId));
        // A dirty row with nothing queued is an edit the service refused and this device kept.
        const dirty = await prepared.account.songs.listDirty();
        return { list, queued, kept: new Set(dirty.map((r) => r.id).filter((id) => !queued.has(id))) };
      }),
    ).subscribe({
      next: ({ list, queued, kept }) => {
        setSongs(list);
        setPending(queued);
        setLocalOnly(kept);
      },
      error: (e) => console.error('[Songs] song list failed', e),
    });
    return () => live.unsubscribe();
  }, [prepared]);
  return { ops, songs: songs ?? [], loading: songs === null, pending, localOnly };
}
