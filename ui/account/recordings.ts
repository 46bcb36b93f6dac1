// The machine-wide recordings database: audio kept per song, outliving
// accounts until the song is purged or a sign-out clears it.
import Dexie, { type Table } from 'dexie';
import { withTimeout } from '../platform/async';
import { RECORDINGS_DB } from './localDb';

export interface RecordingRecord {
  id: string;
  songId: string;
  label: string;
  blob: Blob;
  duration: number;
  createdAt: string;
  transcription?: string;
}

class RecordingsDatabase extends Dexie {
  recordings!: Table<RecordingRecord, string>;
  constructor() {
    super(RECORDINGS_DB);
    this.version(1).stores({ recordings: 'id, songId' });
  }
}

let shared: RecordingsDatabase | null = null;
function db(): RecordingsDatabase {
  shared ??= new RecordingsDatabase();
  return shared;
}

const listeners = new Map<string, Set<() => void>>();

/** Open recording lists subscribe per song and reload when told. */
export function onRecordingsChanged(songId: string, listener: () => void): () => void {
  const set = listeners.get(songId) ?? new Set();
  set.add(listener);
  listeners.set(songId, set);
  return () => set.delete(listener);
}

// A broken list must neither keep the other lists stale nor turn a change that
// has already committed into a failure of the change.
function announce(songId: string): void {
  for (const l of listeners.get(songId) ?? []) {
    try {
      l();
    } catch (e) {
      console.error(`[Recordings] a list of song ${songId} failed to take the change`, e);
    }
  }
}

let bulkCounter = 0;
/** Plain ids for the recorder; counter-suffixed ones for bulk imports within one millisecond. */
export function recordingId(bulk = false): string {
  return bulk ? `rec_${Date.now()}_${bulkCounter++}` : `rec_${Date.now()}`;
}

export async function addRecording(record: RecordingRecord): Promise<void> {
  await db().recordings.add(record);
  announce(record.songId);
}

export function listRecordings(songId: string): Promise<RecordingRecord[]> {
  return db().recordings.where('songId').equals(songId).toArray();
}

export async function deleteRecording(id: string): Promise<void> {
  const rec = await db().recordings.get(id);
  await db().recordings.delete(id);
  if (rec) announce(rec.songId);
}

export async function updateTranscription(id: string, transcription: string): Promise<void> {
  let songId: string | undefined;
  await db().transaction('rw', db().recordings, async () => {
    const rec = await db().recordings.get(id);
    if (!rec) return;
    songId = rec.songId;
    await db().recordings.put({ ...rec, transcription });
  });
  if (songId) announce(songId);
}

export async function renameRecording(id: string, label: string): Promise<void> {
  const songId = (await db().recordings.get(id))?.songId;
  await db().recordings.update(id, { label });
  if (songId) announce(songId);
}

export async function deleteRecordingsOfSong(songId: string): Promise<void> {
  try {
    await db().recordings.where('songId').equals(songId).delete();
    announce(songId);
  } catch (e) {
    console.error(`Failed to clean up recordings for song ${songId}`, e);
  }
}

/** Recordings follow a song's words when they move to a copy of the song. */
export async function moveRecordings(fromSongId: string, toSongId: string): Promise<void> {
  await db().transaction('rw', db().recordings, async () => {
    await db().recordings.where('songId').equals(fromSongId).modify({ songId: toSongId });
  });
  announce(fromSongId);
  announce(toSongId);
}

/** One transaction for a whole set of songs (sign-out, account wipe). */
export async function deleteRecordingsOfSongs(songIds: string[]): Promise<void> {
  if (songIds.length === 0) return;
  await db().transaction('rw', db().recordings, async () => {
    const keys = await db().recordings.where('songId').anyOf(songIds).primaryKeys();
    await db().recordings.bulkDelete(keys);
  });
  for (const id of songIds) announce(id);
}

/**
 * Deletes the recordings of `songIds` within `ms` and never throws: a sign-out or
 * a closing window must go on when the database does not answer. A failure or
 * a time-out is logged (the deletion may still land later; nothing restores it).
 */
export async function deleteRecordingsWithin(songIds: string[], ms: number, when: string): Promise<void> {
  if (songIds.length === 0) return;
  try {
    await withTimeout(deleteRecordingsOfSongs(songIds), ms, 'Deleting recordings');
  } catch (e) {
    console.error(`[Recordings] deleting the recordings of ${songIds.length} songs at ${when} failed`, e);
  }
}

/** Ids of the recordings of a set of songs, for work that will have no time to look them up. */
export function recordingIdsOfSongs(songIds: string[]): Promise<string[]> {
  if (songIds.length === 0) return Promise.resolve([]);
  return db().recordings.where('songId').anyOf(songIds).primaryKeys();
}

/**
 * Deletes recordings by id in one transaction whose requests are all made
 * before this returns. A browser page being discarded runs no further tasks,
 * so nothing may wait for an answer first. Needs the open connection; answers
 * whether the requests were made.
 */
export function deleteRecordingsAtOnce(ids: string[]): boolean {
  if (ids.length === 0 || !shared?.isOpen()) return false;
  try {
    const tx = shared.backendDB().transaction('recordings', 'readwrite');
    const store = tx.objectStore('recordings');
    for (const id of ids) store.delete(id);
    // Committing now rather than when the (ending) page would next be idle.
    (tx as IDBTransaction & { commit?: () => void }).commit?.();
    return true;
  } catch (e) {
    console.error(`[Recordings] deleting ${ids.length} recordings as the page closed failed`, e);
    return false;
  }
}
