// The transcriber and the session controller against a fake host bridge that
// speaks the host's command and event shapes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DictationController, type DictationOptions } from './controller';
import { DesktopTranscriber, type TranscriberData } from './DesktopTranscriber';
import { DICTATION_PROMPT } from './prompt';
import { FakeBridge, finalEvent } from './testing/fakeBridge';

const MISSING =
  'No whisper models found in /home/u/.local/share/app.songloft.zez/models. Please download a model via Settings → Recording & Audio.';

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('DesktopTranscriber', () => {
  it('subscribes before initialising, and maps every event kind to its callback', async () => {
    const bridge = new FakeBridge();
    let listenersAtInit = -1;
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = (name, args) => {
      if (name === 'whisper_initialize') listenersAtInit = bridge.listenerCount();
      return invoke(name, args);
    };
    const t = new DesktopTranscriber(bridge);
    const data: TranscriberData[] = [];
    const states: string[] = [];
    const errors: unknown[] = [];
    t.on('data', (d) => data.push(d));
    t.on('stateChange', (s) => states.push(s));
    t.on('error', (e) => errors.push(e));
    await t.initialize({ modelSize: 'tiny.en' } as never);
    expect(listenersAtInit).toBe(1);
    expect(bridge.calls[0]).toEqual({ name: 'whisper_initialize', args: { config: { modelSize: 'tiny.en' } } });
    await t.start();
    bridge.emit({ kind: 'stateChange', state: 'listening' });
    bridge.emit({ kind: 'vadEvent', event_type: 'speech_start', timestamp: 5, confidence: 1, vad_engine: 'silero' });
    bridge.emit({ kind: 'sileroDiagnostic', p_speech: 0.75, state: 'speaking', vad_engine: 'silero', timestamp: 6 });
    bridge.emit({ kind: 'partial', text: 'hel', segment_id: 'abc', audio_start_ms: 1, audio_end_ms: 2 });
    bridge.emit(finalEvent('hello'));
    bridge.emit({ kind: 'somethingNew', x: 1 });
    bridge.emit({ kind: 'error', code: 'inference_failed', message: 'one pass failed', recoverable: true });
    expect(states).toEqual(['initializing', 'ready', 'listening']);
    expect(data).toEqual([
      { kind: 'vad', type: 'speech_start', timestamp: 5, confidence: 1, vadEngine: 'silero' },
      { kind: 'vadDiagnostic', pSpeech: 0.75, state: 'speaking', vadEngine: 'silero', timestamp: 6 },
      { kind: 'partial', text: 'hel', segmentId: 'abc', audioStartMs: 1, audioEndMs: 2 },
      {
        kind: 'final',
        text: 'hello',
        segments: [{ text: 'hello', startTime: 0, endTime: 1, confidence: 0.9 }],
        confidence: 0.9,
        audioStartMs: 1,
        audioEndMs: 2,
        processingMs: 3,
      },
    ]);
    expect(errors).toEqual([{ code: 'inference_failed', message: 'one pass failed', recoverable: true }]);
    expect(t.state).toBe('listening');
    bridge.emit({ kind: 'error', code: 'inference_failed', message: 'gone', recoverable: false });
    expect(t.state).toBe('error');
  });

  it('refuses a second initialise with the state it is in', async () => {
    const t = new DesktopTranscriber(new FakeBridge());
    await t.initialize({} as never);
    await expect(t.initialize({} as never)).rejects.toThrow("Cannot initialize from state 'ready'");
  });

  it('propagates host failures of start and stop as the host text', async () => {
    const bridge = new FakeBridge().answer('whisper_start', { error: 'Whisper not initialized. Call whisper_initialize first.' }).answer('whisper_stop', { error: 'x' });
    const t = new DesktopTranscriber(bridge);
    await expect(t.start()).rejects.toBe('Whisper not initialized. Call whisper_initialize first.');
    await expect(t.stop()).rejects.toBe('x');
  });

  it('dispose ignores a failing host, releases the event and returns to idle without announcing it', async () => {
    const bridge = new FakeBridge().answer('whisper_dispose', { error: 'State mutex poisoned' });
    const t = new DesktopTranscriber(bridge);
    const states: string[] = [];
    const data: unknown[] = [];
    t.on('stateChange', (s) => states.push(s));
    t.on('data', (d) => data.push(d));
    await t.initialize({} as never);
    await expect(t.dispose()).resolves.toBeUndefined();
    expect(bridge.listenerCount()).toBe(0);
    expect(t.state).toBe('idle');
    expect(states).toEqual(['initializing', 'ready']);
    // A fresh session on the same object is possible again.
    t.on('data', (d) => data.push(d));
    await t.initialize({} as never);
    expect(bridge.names()).toEqual(['whisper_initialize', 'whisper_dispose', 'whisper_initialize']);
  });
});

describe('DictationController', () => {
  let bridge: FakeBridge;
  let opts: DictationOptions;
  let lyric: string[];
  let controller: DictationController;

  beforeEach(() => {
    bridge = new FakeBridge();
    lyric = [];
    opts = {
      language: 'auto',
      enabled: true,
      enableVoiceCommands: true,
      whisperModel: 'auto',
      vadEngine: 'energy',
      silero: undefined,
      debugOverlay: false,
      onTextReady: (t) => lyric.push(`text:${t}`),
      onScratch: () => lyric.push('scratch'),
      onBackspace: (n) => lyric.push(`backspace:${n}`),
    };
    controller = new DictationController(() => opts, bridge);
  });
  afterEach(() => vi.useRealTimers());

  it('starts with the configuration record exactly as sent, and is active and listening', async () => {
    await controller.start();
    expect(bridge.names()).toEqual(['whisper_initialize', 'whisper_start']);
    expect(JSON.stringify(bridge.calls[0]!.args)).toBe(
      JSON.stringify({
        config: {
          modelSize: 'tiny.en',
          language: 'en',
          vadEnabled: true,
          chunkMs: 30,
          rollingBufferMs: 30000,
          partialEmitIntervalMs: 1500,
          silenceThresholdMs: 1800,
          threads: 4,
          maxTokens: 0,
          initialPrompt: DICTATION_PROMPT,
          vadEngine: 'energy',
        },
      }),
    );
    expect(controller.snapshot()).toMatchObject({ isActive: true, state: 'listening', error: null });
  });

  it('asks for the model list only for base.en, and sends Silero tuning and the overlay flag', async () => {
    opts = { ...opts, whisperModel: 'base.en', vadEngine: 'silero', silero: { minSilenceMs: 650 }, debugOverlay: true, language: 'fr' };
    bridge.answer('get_available_models', { value: [{ name: 'ggml-base.en.bin', size_bytes: 1, path: '/m/ggml-base.en.bin' }] });
    await controller.start();
    expect(bridge.names()).toEqual(['get_available_models', 'whisper_initialize', 'whisper_start']);
    expect(bridge.calls[1]!.args).toMatchObject({
      config: { modelSize: 'base.en', language: 'fr', partialEmitIntervalMs: 800, silenceThresholdMs: 650, silero: { minSilenceMs: 650 }, debugOverlay: true },
    });
  });

  it.each([
    ['whisper_initialize', ['whisper_initialize', 'whisper_dispose']],
    ['whisper_start', ['whisper_initialize', 'whisper_start', 'whisper_dispose']],
  ])('a failing %s shows the host text, disposes, and the next start clears it', async (failing, calls) => {
    bridge.answer(failing, { error: MISSING });
    await controller.start();
    expect(bridge.names()).toEqual(calls);
    expect(bridge.listenerCount()).toBe(0);
    expect(controller.snapshot()).toMatchObject({ isActive: false, error: MISSING });
    expect(controller.busy).toBe(false);
    await controller.start();
    expect(controller.snapshot()).toMatchObject({ isActive: true, error: null });
  });

  it('a second start while the model loads does nothing; a stop then releases the load and starts nothing', async () => {
    bridge.answer('whisper_initialize', { deferred: true });
    const first = controller.start();
    await flush();
    void controller.start();
    await flush();
    expect(bridge.names()).toEqual(['whisper_initialize']);
    expect(controller.snapshot()).toMatchObject({ isActive: false, starting: true });
    await controller.stop();
    bridge.release('whisper_initialize');
    await first;
    expect(bridge.names()).toEqual(['whisper_initialize', 'whisper_stop', 'whisper_dispose', 'whisper_dispose']);
    expect(controller.snapshot()).toMatchObject({ isActive: false, starting: false, state: 'idle' });
  });

  it('routes finals through the text pipeline: actions first, then the text, with a flash that clears', async () => {
    vi.useFakeTimers();
    await controller.start();
    bridge.emit({ kind: 'partial', text: '  [Music] hello ', segment_id: 's', audio_start_ms: 0, audio_end_ms: 1 });
    expect(controller.snapshot().partialText).toBe('hello');
    bridge.emit(finalEvent('Scratch that. Hello, new line, world.'));
    // The words after a deleted command keep their space; insertion trims it.
    expect(lyric).toEqual(['scratch', 'text: Hello\nworld.']);
    expect(controller.snapshot().partialText).toBe('');
    expect(controller.snapshot().lastCommands.map((c) => c.trigger)).toEqual(['Scratch that', 'new line']);
    vi.advanceTimersByTime(1499);
    expect(controller.snapshot().lastCommands).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(controller.snapshot().lastCommands).toEqual([]);
    // Blank audio and echoes of the prompt insert nothing and flash nothing.
    bridge.emit(finalEvent('[BLANK_AUDIO]'));
    bridge.emit(finalEvent("Okay, here's the next part."));
    expect(lyric).toHaveLength(2);
    expect(controller.snapshot().lastCommands).toEqual([]);
    // The setting is read when the final arrives.
    opts = { ...opts, enableVoiceCommands: false };
    bridge.emit(finalEvent('delete that'));
    expect(lyric.at(-1)).toBe('text:delete that');
    opts = { ...opts, enableVoiceCommands: true };
    bridge.emit(finalEvent('delete that'));
    expect(lyric.at(-1)).toBe('backspace:1');
  });

  it('a new final cancels the previous flash at once', async () => {
    vi.useFakeTimers();
    await controller.start();
    bridge.emit(finalEvent('one comma'));
    vi.advanceTimersByTime(1000);
    bridge.emit(finalEvent('two'));
    expect(controller.snapshot().lastCommands).toEqual([]);
  });

  it('ignores recoverable errors and keeps listening; a fatal one stops the session with its message', async () => {
    await controller.start();
    bridge.emit({ kind: 'error', code: 'inference_failed', message: 'decoder hiccup', recoverable: true });
    expect(controller.snapshot()).toMatchObject({ isActive: true, error: null });
    bridge.emit(finalEvent('still here'));
    expect(lyric).toEqual(['text:still here']);
    bridge.emit({ kind: 'error', code: 'inference_failed', message: 'Audio device lost', recoverable: false });
    await flush();
    expect(controller.snapshot()).toMatchObject({ isActive: false, error: 'Audio device lost' });
    expect(bridge.names().at(-1)).toBe('whisper_dispose');
    expect(bridge.listenerCount()).toBe(0);
    // The session is over: a start makes a new one.
    expect(controller.busy).toBe(false);
    await controller.start();
    expect(controller.snapshot()).toMatchObject({ isActive: true, error: null });
  });

  it('stop waits for the last final, ignores a failing host and ends idle', async () => {
    await controller.start();
    bridge.answer('whisper_stop', { deferred: true });
    bridge.answer('whisper_dispose', { error: 'State mutex poisoned' });
    const stopping = controller.stop();
    bridge.emit(finalEvent('last words'));
    bridge.release('whisper_stop', { error: 'Failed to stop transcription drain task: cancelled' });
    await stopping;
    expect(lyric).toEqual(['text:last words']);
    expect(bridge.names().slice(-2)).toEqual(['whisper_stop', 'whisper_dispose']);
    expect(controller.snapshot()).toMatchObject({ isActive: false, partialText: '', state: 'idle' });
  });

  it('keeps diagnostics and the last 8 boundaries only while the overlay is on', async () => {
    await controller.start();
    bridge.emit({ kind: 'sileroDiagnostic', p_speech: 0.5, state: 'speaking', vad_engine: 'silero', timestamp: 1 });
    bridge.emit({ kind: 'vadEvent', event_type: 'speech_start', timestamp: 1, confidence: 1, vad_engine: 'energy' });
    expect(controller.snapshot()).toMatchObject({ latestDiagnostic: null, recentBoundaries: [] });
    await controller.stop();

    opts = { ...opts, vadEngine: 'silero', debugOverlay: true };
    await controller.start();
    bridge.emit({ kind: 'sileroDiagnostic', p_speech: 0.5, state: 'speaking', vad_engine: 'silero', timestamp: 1 });
    for (let i = 0; i < 10; i++) {
      bridge.emit({ kind: 'vadEvent', event_type: i % 2 ? 'speech_end' : 'speech_start', timestamp: i, confidence: 1, vad_engine: 'silero' });
      bridge.emit({ kind: 'vadEvent', event_type: 'other', timestamp: i, confidence: 1, vad_engine: 'silero' });
    }
    const s = controller.snapshot();
    expect(s.latestDiagnostic).toMatchObject({ pSpeech: 0.5, state: 'speaking' });
    expect(s.recentBoundaries.map((b) => b.timestamp)).toEqual([9, 8, 7, 6, 5, 4, 3, 2]);
  });

  it('teardown disposes the running session', async () => {
    await controller.start();
    controller.teardown();
    await flush();
    expect(bridge.names().at(-1)).toBe('whisper_dispose');
    bridge.emit(finalEvent('too late'));
    expect(lyric).toEqual([]);
  });
});
