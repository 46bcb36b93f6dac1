// The Voice Recorder page's row actions that talk to the world: transcription
// under a time limit, the clipboard and the word bank.
import type { QueryClient } from '@tanstack/react-query';
import type { RecordingRecord } from '../account/recordings';
import { WORDBANK_LIST_QUERY } from '../account/queryKeys';
import { isNetworkFailure, service } from '../account/serviceClient';
import { cutText } from './recordingRowsShared';

export const TRANSCRIBE_TIMEOUT_SECONDS = 90;

/**
 * The page's transcription gives up after a while so a stuck engine does not
 * leave a row "Transcribing…" for ever. The run itself cannot be cancelled;
 * its late answer is dropped.
 */
export function transcribeWithin<T>(work: Promise<T>, seconds = TRANSCRIBE_TIMEOUT_SECONDS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Transcription timed out after ${seconds}s`)), seconds * 1000);
  });
  return Promise.race([work, expiry]).finally(() => clearTimeout(timer));
}

/** False when the clipboard refused (no permission, window not focused). */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    console.warn('[Recorder] Copy failed:', e);
    return false;
  }
}

export const WORD_MAX = 200;
export const NOTES_MAX = 2000;

export function wordBankEntry(row: RecordingRecord, songId: string) {
  return {
    word: cutText(row.label, WORD_MAX),
    notes: cutText(row.transcription ?? '', NOTES_MAX),
    source: { kind: 'recording' as const },
    linkedSongId: songId,
  };
}

type Bank = Pick<ReturnType<typeof service>, 'wordbank'>;

/**
 * True when the bank holds the entry afterwards. An answer lost on the way
 * back does not mean the service did not store it, so then the bank is asked;
 * a refusal the service answered is a failure for sure. The bank's lists
 * reload either way, so the Bank tab shows what the service holds.
 */
export async function saveRecordingToWordBank(row: RecordingRecord, songId: string, queries: QueryClient, bank: Bank = service()): Promise<boolean> {
  const entry = wordBankEntry(row, songId);
  try {
    await bank.wordbank.create.mutate(entry);
    return true;
  } catch (e) {
    if (isNetworkFailure(e)) {
      try {
        const word = entry.word.trim();
        const held = await bank.wordbank.list.query({ search: word });
        if (held.some((x) => x.word === word && (x.notes ?? '') === entry.notes && x.source?.kind === 'recording' && x.linkedSongId === songId)) {
          console.warn('[Recorder] The word bank stored the recording though its answer was lost:', e);
          return true;
        }
      } catch {
        // Still unreachable: nothing says it was stored.
      }
    }
    console.error('[Recorder] Saving to the word bank failed:', e);
    return false;
  } finally {
    void queries.invalidateQueries({ queryKey: WORDBANK_LIST_QUERY });
  }
}
