import { describe, expect, it } from 'vitest';
import { buildWhisperConfig } from './config';
import { DICTATION_PROMPT } from './prompt';
import { resolveRealtimeModel } from './realtimeModel';

describe('resolveRealtimeModel', () => {
  const listing = (...names: string[]) => async () => names.map((name) => ({ name }));
  it.each([
    ['tiny.en', listing('ggml-base.en.bin'), 'tiny.en'],
    ['auto', listing('ggml-base.en.bin'), 'tiny.en'],
    ['tiny', listing(), 'tiny.en'],
    ['base', listing('ggml-base.en.bin'), 'tiny.en'],
    ['small', listing('ggml-small.bin'), 'tiny.en'],
    ['medium', listing(), 'tiny.en'],
    [undefined, listing(), 'tiny.en'],
    ['base.en', listing('ggml-tiny.en.bin', 'ggml-base.en.bin'), 'base.en'],
    ['base.en', listing('ggml-base.bin'), 'tiny.en'],
    ['base.en', listing(), 'tiny.en'],
    ['base.en', () => Promise.reject(new Error('No models dir')), 'tiny.en'],
  ])('%s → %s', async (setting, list, want) => expect(await resolveRealtimeModel(setting, list)).toBe(want));
});

describe('buildWhisperConfig', () => {
  const base = { language: 'en', vadEngine: 'energy', silero: undefined, debugOverlay: false };
  const head = { modelSize: 'tiny.en', language: 'en', vadEnabled: true, chunkMs: 30, rollingBufferMs: 30000 };

  it('sends the energy intervals and no detector extras', () => {
    const c = buildWhisperConfig({ ...base, debugOverlay: true, silero: { partialMs: 100, minSilenceMs: 100 } }, 'tiny.en');
    expect(JSON.stringify(c)).toBe(
      JSON.stringify({
        ...head,
        partialEmitIntervalMs: 1500,
        silenceThresholdMs: 1800,
        threads: 4,
        maxTokens: 0,
        initialPrompt: DICTATION_PROMPT,
        vadEngine: 'energy',
      }),
    );
  });

  it('with Silero: its defaults without a tuning record, the tuning and the overlay flag when set', () => {
    const bare = buildWhisperConfig({ ...base, vadEngine: 'silero' }, 'tiny.en');
    expect([bare.partialEmitIntervalMs, bare.silenceThresholdMs, 'silero' in bare, 'debugOverlay' in bare]).toEqual([800, 700, false, false]);
    const silero = { enterThreshold: 0.6, minSilenceMs: 500, partialMs: 900 };
    const tuned = buildWhisperConfig({ ...base, vadEngine: 'silero', silero, debugOverlay: true, language: 'auto' }, 'base.en');
    expect(Object.keys(tuned).slice(-3)).toEqual(['vadEngine', 'silero', 'debugOverlay']);
    expect(tuned).toMatchObject({ modelSize: 'base.en', language: 'en', partialEmitIntervalMs: 900, silenceThresholdMs: 500, silero, debugOverlay: true });
  });
});
