// Which downloaded model a recording is transcribed with. A named choice that
// is not on disk still transcribes with the best model that is, and says so,
// rather than leaving the take untranscribed.

export interface ListedModel {
  name: string;
}

const BY_SETTING: Readonly<Record<string, readonly string[]>> = {
  tiny: ['ggml-tiny.bin'],
  'tiny.en': ['ggml-tiny.en.bin'],
  base: ['ggml-base.bin'],
  'base.en': ['ggml-base.en.bin'],
  small: ['ggml-small.en.bin', 'ggml-small.bin'],
  medium: ['ggml-medium.bin'],
};

// Largest first: with no preference the most accurate model on disk wins.
const FALLBACK_ORDER = [
  'ggml-medium.bin',
  'ggml-small.en.bin',
  'ggml-small.bin',
  'ggml-base.en.bin',
  'ggml-base.bin',
  'ggml-tiny.en.bin',
  'ggml-tiny.bin',
];

export function resolveBatchModel<M extends ListedModel>(
  setting: string,
  models: readonly M[],
): { model: M | null; usedFallback: boolean } {
  if (models.length === 0) return { model: null, usedFallback: false };
  const byName = (name: string) => models.find((m) => m.name === name);
  if (setting !== 'auto') {
    for (const name of BY_SETTING[setting] ?? []) {
      const m = byName(name);
      if (m) return { model: m, usedFallback: false };
    }
  }
  const chosen = FALLBACK_ORDER.map(byName).find((m) => m !== undefined) ?? models[0] ?? null;
  return { model: chosen, usedFallback: setting !== 'auto' };
}
