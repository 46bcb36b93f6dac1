// Audio files brought in as takes of a song. The file keeps its own media type
// and sound; only its length is learnt by decoding, and a file the engine
// cannot decode is still kept (with no length) since it may play elsewhere.
import type { RecordingRecord } from '../account/recordings';

export const IMPORT_ACCEPT = '.wav,.mp3,.m4a,.flac,.ogg,.webm';

/** "chorus idea.final.m4a" → "chorus idea.final"; a name that only starts with a dot has no extension to drop. */
export function labelFromFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

type DecodeContext = { decodeAudioData(data: ArrayBuffer): Promise<{ duration: number }>; close?: () => Promise<void> };

/** An offline context decodes without opening an output device. */
function decodingContext(): DecodeContext {
  const g = globalThis as { OfflineAudioContext?: new (channels: number, length: number, rate: number) => DecodeContext; AudioContext?: new () => DecodeContext };
  if (g.OfflineAudioContext) return new g.OfflineAudioContext(1, 1, 44100);
  if (g.AudioContext) return new g.AudioContext();
  throw new Error('This window cannot decode audio');
}

/** Whole seconds, rounded; 0 when the audio cannot be decoded. */
export async function decodedSeconds(blob: Blob): Promise<number> {
  let ctx: DecodeContext | undefined;
  try {
    ctx = decodingContext();
    const buffer = await ctx.decodeAudioData(await blob.arrayBuffer());
    return Number.isFinite(buffer.duration) ? Math.round(buffer.duration) : 0;
  } catch (e) {
    console.warn('[Recorder] Could not decode an imported file, keeping it without a duration:', e);
    return 0;
  } finally {
    await ctx?.close?.().catch(() => {});
  }
}

export type AddRecording = (blob: Blob, label: string, duration: number, options?: { bulk?: boolean }) => Promise<RecordingRecord | undefined>;

export interface ImportOutcome {
  added: RecordingRecord[];
  /** File names that could not be stored. */
  failed: string[];
}

/** One file after another, so the takes land in the order chosen; one failure does not stop the rest. */
export async function importRecordingFiles(files: Iterable<File>, addRecording: AddRecording, onAdded?: (row: RecordingRecord) => void): Promise<ImportOutcome> {
  const outcome: ImportOutcome = { added: [], failed: [] };
  for (const file of files) {
    try {
      // A plain blob of the file's type: the stored take need not carry the file's name or date.
      const blob = file.slice(0, file.size, file.type);
      const row = await addRecording(blob, labelFromFileName(file.name), await decodedSeconds(blob), { bulk: true });
      if (!row) continue;
      outcome.added.push(row);
      onAdded?.(row);
    } catch (e) {
      console.error(`Failed to import recording ${file.name}:`, e);
      outcome.failed.push(file.name);
    }
  }
  return outcome;
}
