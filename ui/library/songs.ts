// Song operations over the account's rows and its song sync engine. Writes
// land locally at once; only a new song's first save waits for the service,
// so a create the service refuses never lingers as a local-only song.
import type { SongContent, SongRecord, SongStore, OutboxStore } from '../account/localDb';
import type { SyncEngine } from '../account/syncEngine';
import { NOT_FOUND_LOCALLY, SYNC_NOT_READY, newSongId } from './songRules';

export interface Song extends Omit<SongRecord, 'initialProjectId'> {
  projectIds: string[];
}

export interface NewSong extends SongContent {
  projectId?: string;
}

export type SongChanges = Partial<Pick<SongRecord, 'title' | 'lyrics' | 'bpm' | 'key' | 'genre' | 'metronomeSettings'>>;

export class SongRejectedError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = 'SongRejectedError';
  }
}

export interface SongOperationDeps {
  songs: SongStore;
  outbox: OutboxStore;
  engine: SyncEngine | null;
  deleteRecordings: (songId: string) => Promise<void>;
  now?: () => Date;
}

export class SongOperations {
  constructor(private readonly d: SongOperationDeps) {}

  private engine(): SyncEngine {
    if (!this.d.engine) throw new Error(SYNC_NOT_READY);
    return this.d.engine;
  }

  private nowIso(): string {
    return (this.d.now?.() ?? new Date()).toISOString();
  }

  async createSong(input: NewSong): Promise<Song> {
    const engine = this.engine();
    const now = this.nowIso();
    const record: SongRecord = { id: newSongId(), title: input.title, lyrics: input.lyrics, createdAt: now, updatedAt: now, deletedAt: null };
    if (input.bpm !== undefined) record.bpm = input.bpm;
    if (input.key !== undefined) record.key = input.key;
    if (input.genre !== undefined) record.genre = input.genre;
    if (input.metronomeSettings !== undefined) record.metronomeSettings = input.metronomeSettings;
    if (input.projectId !== undefined) record.initialProjectId = input.projectId;
    await engine.create(record);
    // Unreachable service: the create stays queued and the song is kept.
    const answer = await engine.flushNow().catch(() => null);
    const rejected = answer?.rejected.find((r) => r.entityId === record.id);
    if (rejected) {
      await this.d.songs.purgeLocal(record.id);
      await this.d.deleteRecordings(record.id);
      throw new SongRejectedError(rejected.code, rejected.message);
    }
    const stored = (await this.d.songs.get(record.id)) ?? record;
    const { initialProjectId: _p, ...rest } = stored;
    void _p;
    return { ...rest, projectIds: input.projectId ? [input.projectId] : [] };
  }

  async updateSong(id: string, changes: SongChanges): Promise<void> {
    const engine = this.engine();
    let row = await this.d.songs.get(id);
    // A song removed elsewhere lives on as the copy that kept its last edit;
    // a save still aimed at it (an editor that has not moved yet) goes there.
    for (let hops = 0; row?.keptAs && hops < 8; hops++) row = await this.d.songs.get(row.keptAs);
    if (!row) throw new Error(NOT_FOUND_LOCALLY);
    await engine.update({ ...row, ...changes, updatedAt: this.nowIso() });
  }

  async deleteSong(id: string): Promise<void> {
    await this.engine().delete(id);
  }

  getSong(id: string): Promise<SongRecord | undefined> {
    return this.d.songs.get(id);
  }

  async isSyncPending(id: string): Promise<boolean> {
    return (await this.d.outbox.list()).some((e) => e.entityId === id);
  }

  async reconcile(): Promise<void> {
    await this.engine().reconcile();
  }

  async removeImportedRecordingsIfPurged(id: string): Promise<boolean> {
    if (await this.d.songs.get(id)) return false;
    await this.d.deleteRecordings(id);
    return true;
  }
}
