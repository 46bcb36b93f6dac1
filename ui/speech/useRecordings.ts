// The takes of one song, newest first, kept in step with the recordings
// database so a take added or deleted elsewhere shows up here too.
import { useCallback, useEffect, useState } from 'react';
import {
  addRecording as store,
  deleteRecording,
  listRecordings,
  onRecordingsChanged,
  renameRecording,
  recordingId,
  updateTranscription as storeTranscription,
  type RecordingRecord,
} from '../account/recordings';

const newestFirst = (a: RecordingRecord, b: RecordingRecord) => b.createdAt.localeCompare(a.createdAt);

export function useRecordings(songId: string | null | undefined) {
  const [recordings, setRecordings] = useState<RecordingRecord[]>([]);

  useEffect(() => {
    if (!songId) {
      setRecordings([]);
      return;
    }
    let live = true;
    const load = () =>
      void listRecordings(songId).then(
        (rows) => live && setRecordings(rows.sort(newestFirst)),
        (e) => console.error('Failed to load recordings:', e),
      );
    load();
    const off = onRecordingsChanged(songId, load);
    return () => {
      live = false;
      off();
    };
  }, [songId]);

  const addRecording = useCallback(
    // Imports add several takes within one millisecond; `bulk` gives them the counter-suffixed ids.
    async (blob: Blob, label: string, duration: number, options: { bulk?: boolean } = {}): Promise<RecordingRecord | undefined> => {
      if (!songId) return undefined;
      const row: RecordingRecord = { id: recordingId(options.bulk), songId, label, blob, duration, createdAt: new Date().toISOString() };
      await store(row);
      setRecordings((list) => [row, ...list.filter((r) => r.id !== row.id)]);
      return row;
    },
    [songId],
  );

  const removeRecording = useCallback(async (id: string) => {
    await deleteRecording(id);
    setRecordings((list) => list.filter((r) => r.id !== id));
  }, []);

  const updateTranscription = useCallback(async (id: string, text: string) => {
    await storeTranscription(id, text);
    setRecordings((list) => list.map((r) => (r.id === id ? { ...r, transcription: text } : r)));
  }, []);

  const rename = useCallback(async (id: string, label: string) => {
    await renameRecording(id, label);
    setRecordings((list) => list.map((r) => (r.id === id ? { ...r, label } : r)));
  }, []);

  return { recordings, addRecording, removeRecording, updateTranscription, rename };
}
