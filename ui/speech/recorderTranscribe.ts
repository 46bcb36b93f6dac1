// Batch transcription of a finished take on the desktop host. Every step is
// logged because a take that stays untranscribed is otherwise silent about why.
import { finalizeTranscript } from './finalizeTranscript';
import { DICTATION_PROMPT } from './prompt';
import { resolveBatchModel, type ListedModel } from './batchModel';
import { blobToWavBytes, type WavBytes } from './wav';

const TAG = '[Transcription] handleTranscribeAudioLocal: ';

export interface TranscribeSettings {
  whisperModel: string;
  transcriptionLanguage: string;
  enableVoiceCommands: boolean;
}

export interface TranscribeDeps {
  invoke: <T>(name: string, args?: object) => Promise<T>;
  /** Swapped in tests that have no audio engine; the real one decodes with the web view. */
  toWav?: (blob: Blob) => Promise<WavBytes>;
}

/** "" when the take held no speech; undefined when it could not be transcribed. */
export async function handleTranscribeAudioLocal(blob: Blob, settings: TranscribeSettings, deps: TranscribeDeps): Promise<string | undefined> {
  try {
    const { wav, rms } = await (deps.toWav ?? blobToWavBytes)(blob);
    if (rms < 0.01) {
      console.warn(`${TAG}audio is near-silent (rms ${rms.toFixed(4)}), skipping transcription`);
      return '';
    }
    const audioPath = await deps.invoke<string>('save_audio_temp', { audioBytes: Array.from(wav) });
    console.log(`${TAG}saved ${wav.length} bytes to ${audioPath}`);
    const models = await deps.invoke<ListedModel[]>('get_available_models');
    const { model, usedFallback } = resolveBatchModel(settings.whisperModel, models);
    if (!model) {
      console.warn(`${TAG}no models downloaded — download a model in Settings > Recording`);
      return undefined;
    }
    if (usedFallback) console.log(`${TAG}preferred model "${settings.whisperModel}" is not downloaded, using ${model.name}`);
    const result = await deps.invoke<{ text: string }>('transcribe_audio_local', {
      audioPath,
      modelName: model.name,
      language: settings.transcriptionLanguage === 'auto' ? null : settings.transcriptionLanguage,
      initialPrompt: DICTATION_PROMPT,
    });
    // Spoken commands only shape the text here: there is no editor to act on.
    return finalizeTranscript(result.text, { enableVoiceCommands: settings.enableVoiceCommands }).text;
  } catch (e) {
    console.error('[App] Local transcription failed:', e);
    return undefined;
  }
}

export async function handleTranscribeAudio(blob: Blob, settings: TranscribeSettings, deps: TranscribeDeps): Promise<string | undefined> {
  console.log(`[Transcription] handleTranscribeAudio: ${blob.size} bytes`);
  const text = await handleTranscribeAudioLocal(blob, settings, deps);
  console.log(`[Transcription] handleTranscribeAudio result: ${JSON.stringify(text ?? null)}`);
  return text;
}
