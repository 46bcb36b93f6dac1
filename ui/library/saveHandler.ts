// The workspace's save: a draft becomes a song on its first successful
// create; a saved song is updated locally and its sync left to the engine.
import type { NoticeKind } from '../account/songNotices';
import type { Song, SongChanges, NewSong } from './songs';
import { BLANK_TITLE_ERROR, countWords, isBlankTitle } from './songRules';

export interface SaveRequest {
  id: string;
  title: string;
  lyrics: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface SaveHandlerDeps {
  isDraft: () => boolean;
  draftTemplate: () => string;
  storedLyrics: (id: string) => string | undefined;
  createSong: (input: NewSong) => Promise<Song>;
  updateSong: (id: string, changes: SongChanges) => Promise<void>;
  setSaving: (saving: boolean) => void;
  /** The draft is gone: the new song is now the open one. */
  adoptCreated: (song: Song) => void;
  toast: (kind: NoticeKind, message: string) => void;
  recordWords?: (added: number) => void;
}

export const CREATE_FAILED = 'Could not save this song.';

export function createSaveHandler(d: SaveHandlerDeps) {
  return async (req: SaveRequest): Promise<void> => {
    if (isBlankTitle(req.title)) throw new Error(BLANK_TITLE_ERROR);
    d.setSaving(true);
    try {
      // Counted once the save has landed: a failed save is retried, and would count its words twice.
      if (d.isDraft()) {
        const added = countWords(req.lyrics) - countWords(d.draftTemplate());
        let song: Song;
        try {
          song = await d.createSong({ title: req.title, lyrics: req.lyrics });
        } catch (e) {
          console.error('[Songs] create failed', e);
          d.toast('info', CREATE_FAILED);
          throw e;
        }
        d.adoptCreated(song);
        d.recordWords?.(added);
        d.toast('autoSave', 'Song saved');
        return;
      }
      const added = countWords(req.lyrics) - countWords(d.storedLyrics(req.id) ?? '');
      const changes: SongChanges = { title: req.title, lyrics: req.lyrics };
      if (req.metronomeSettings !== undefined) changes.metronomeSettings = req.metronomeSettings;
      await d.updateSong(req.id, changes);
      d.recordWords?.(added);
      d.toast('autoSave', 'Song saved');
      d.toast('versionSaved', 'Changes recorded in version history');
    } finally {
      d.setSaving(false);
    }
  };
}
