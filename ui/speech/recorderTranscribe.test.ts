import { describe, expect, it, vi } from 'vitest';
import { DICTATION_PROMPT } from './prompt';
import { handleTranscribeAudio } from './recorderTranscribe';

const settings = { whisperModel: 'base', transcriptionLanguage: 'auto', enableVoiceCommands: true };
const wav = { wav: new Uint8Array([82, 73, 70, 70]), peak: 0.5, rms: 0.2 };

function host(models: string[], text: string | Error = ' Hello there. ') {
  const calls: [string, object | undefined][] = [];
  const invoke = vi.fn(async (name: string, args?: object) => {
    calls.push([name, args]);
    if (name === 'save_audio_temp') return '/tmp/take.wav';
    if (name === 'get_available_models') return models.map((n) => ({ name: n, size_bytes: 1, path: `/m/${n}` }));
    if (text instanceof Error) throw text;
    return { text, segments: [] };
  }) as <T>(name: string, args?: object) => Promise<T>;
  return { invoke, calls };
}

describe('handleTranscribeAudio', () => {
  it('sends the WAV bytes, the fallen-back model, null for "auto" and the dictation prompt, and cleans the text', async () => {
    const h = host(['ggml-base.en.bin']);
    expect(await handleTranscribeAudio(new Blob(['x']), settings, { invoke: h.invoke, toWav: async () => wav })).toBe('Hello there.');
    expect(h.calls).toEqual([
      ['save_audio_temp', { audioBytes: [82, 73, 70, 70] }],
      ['get_available_models', undefined],
      ['transcribe_audio_local', { audioPath: '/tmp/take.wav', modelName: 'ggml-base.en.bin', language: null, initialPrompt: DICTATION_PROMPT }],
    ]);
  });

  it('drops a spoken "scratch that" from the text without acting on anything', async () => {
    const h = host(['ggml-tiny.bin'], ' Sing it low scratch that');
    const got = await handleTranscribeAudio(new Blob(['x']), { ...settings, transcriptionLanguage: 'fr' }, { invoke: h.invoke, toWav: async () => wav });
    expect(got).not.toMatch(/scratch/i);
    expect(h.calls[2]![1]).toMatchObject({ language: 'fr' });
  });

  it.each([
    ['near-silent audio is not sent', { ...wav, rms: 0.0099 }, [], ''],
    ['no model installed', wav, [], undefined],
    ['the host refuses', wav, ['ggml-tiny.bin'], undefined],
    ['a transcription of nothing', wav, ['ggml-tiny.bin'], ''],
  ])('%s', async (name, audio, models, want) => {
    const h = host(models, name === 'the host refuses' ? new Error('Audio is near-silent') : name.endsWith('nothing') ? ' [BLANK_AUDIO]' : 'x');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await handleTranscribeAudio(new Blob(['x']), settings, { invoke: h.invoke, toWav: async () => audio })).toBe(want);
    if (audio.rms < 0.01) expect(h.calls).toEqual([]);
  });
});
