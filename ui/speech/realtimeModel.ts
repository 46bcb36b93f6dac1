// Which model realtime dictation loads. Only the two smallest English models
// keep up with speech on an ordinary processor; every other choice falls back
// to the smallest rather than lagging seconds behind the speaker.
export const REALTIME_MODELS = ['tiny.en', 'base.en'] as const;

export interface ListedModel {
  name: string;
}

/**
 * "base.en" only when its file is actually there: the host would otherwise
 * refuse, and the tiny model is a working answer. A listing failure means the
 * same. No check is made for the tiny model: if it is missing the host's own
 * error names the folder and the files it found.
 */
export async function resolveRealtimeModel(setting: string | undefined, listModels: () => Promise<readonly ListedModel[]>): Promise<string> {
  if (setting !== 'base.en') return 'tiny.en';
  try {
    const models = await listModels();
    return models.some((m) => m.name === 'ggml-base.en.bin') ? 'base.en' : 'tiny.en';
  } catch (e) {
    console.warn('[Transcription] model listing failed; using tiny.en:', e);
    return 'tiny.en';
  }
}
