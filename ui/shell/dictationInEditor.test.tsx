// Dictation in the real lyric editor, joined as the shell joins them: the slot,
// the host bridge the page would have (a fake host behind it), and the text,
// caret and dirty state the writer ends up with.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LyricsEditor, type DictationSlotProps, type EditorState } from '../editor/LyricsEditor';
import type { EditorWordService } from '../editor/wordService';
import { currentBinding } from '../settings/binding';
import { PreferencesProvider } from '../settings/PreferencesProvider';
import { editorDictation } from '../speech/editorSlot';
import { FakeBridge, finalEvent } from '../speech/testing/fakeBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MISSING =
  'Model file not found: /d/models/ggml-tiny.en.bin (also tried /d/models/ggml-tiny.bin). Available models: ggml-small.bin. Please download the correct model via Settings → Recording & Audio.';
const words: EditorWordService = { lineEndRhymes: async () => ({}), stressPatterns: async () => ({}), complete: async () => [] };

let root: Root;
let box: HTMLDivElement;
let bridge: FakeBridge;
let states: EditorState[];
let openModels: ReturnType<typeof vi.fn<() => void>>;
/** What the shell heard of sessions starting and ending (the inline suggestions keep quiet between). */
let activity: boolean[];

function render(song = { id: 'song-1', title: 'Rain', lyrics: 'I walked' }, isDraft = false) {
  const dictation = (p: DictationSlotProps) => editorDictation({ ...p, onOpenModels: openModels, onActiveChange: (a) => void activity.push(a) });
  act(() =>
    root.render(
      <PreferencesProvider>
        <LyricsEditor
          song={song}
          isDraft={isDraft}
          saving={false}
          syncPending={false}
          onSave={async () => {}}
          onStateChange={(s) => void states.push(s)}
          registerSave={() => {}}
          words={words}
          dictation={dictation}
        />
      </PreferencesProvider>,
    ),
  );
}
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
// The slot's code arrives as a chunk of its own.
const loaded = async () => {
  for (let i = 0; i < 100 && !mic(); i++) await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
};
const mic = () => box.querySelector<HTMLButtonElement>('.editor-mic-btn');
const field = () => box.querySelector('textarea')!;
const click = async (el: HTMLElement) => {
  act(() => el.click());
  await settle();
};
const emit = (e: unknown) => act(() => bridge.emit(e));
const placeCaret = (at: number) =>
  act(() => {
    field().focus();
    field().setSelectionRange(at, at);
    field().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
  });

beforeEach(() => {
  bridge = new FakeBridge();
  states = [];
  openModels = vi.fn<() => void>();
  activity = [];
  window.songloftHost = { invoke: (n, a) => bridge.invoke(n, a), listen: (e, c) => bridge.listen(e, c) };
  currentBinding().store.reset();
  box = document.createElement('div');
  document.body.append(box);
  root = createRoot(box);
});
afterEach(() => {
  act(() => root.unmount());
  box.remove();
  delete window.songloftHost;
});

describe('dictation in the editor', () => {
  it('has a mic button for a saved song in the host only: none in a plain browser or for a new song', async () => {
    render();
    await loaded();
    expect(mic()?.textContent).toBe('Dictate');
    expect(mic()?.title).toBe('Start real-time dictation with voice commands');
    // The chunk is in now, so an absent button below is a decision, not a load still on its way.
    render({ id: 'draft', title: 'Untitled Song', lyrics: '' }, true);
    await settle();
    expect(mic()).toBeNull();
    delete window.songloftHost;
    render({ id: 'song-3', title: 'Other', lyrics: '' });
    await settle();
    expect(mic()).toBeNull();
    expect(box.querySelector('.lyrics-editor-dictation')!.childElementCount).toBe(0);
  });

  it('a final lands at the dictation cursor with the joining rules, marks the song changed, and Stop ends the session', async () => {
    currentBinding().store.updateSection('recording', { vadEngine: 'energy' });
    render({ id: 'song-1', title: 'Rain', lyrics: 'I walked home' });
    await loaded();
    placeCaret(8);
    await click(mic()!);
    expect(bridge.names()).toEqual(['whisper_initialize', 'whisper_start']);
    expect(activity).toEqual([true]);
    expect(mic()!.className).toBe('button editor-button editor-mic-btn recording');
    expect([mic()!.textContent, mic()!.title]).toEqual(['Stop', 'Stop dictation']);

    emit({ kind: 'partial', text: ' The rain', segment_id: 's', audio_start_ms: 0, audio_end_ms: 1 });
    expect(box.querySelector('.dictation-preview')?.textContent).toBe('The rain');
    emit(finalEvent('The rain comma new line'));
    expect(field().value).toBe('I walked the rain,\n home');
    expect(states.at(-1)?.dirty).toBe(true);
    expect(box.querySelector('.dictation-preview--flash')?.textContent).toBe(',↵');
    // The next words follow the previous ones, not the caret's old place.
    emit(finalEvent('And on'));
    expect(field().value).toBe('I walked the rain,\nAnd on home');
    expect(field().selectionStart).toBe('I walked the rain,\nAnd on'.length);

    await click(mic()!);
    expect(bridge.names().slice(-2)).toEqual(['whisper_stop', 'whisper_dispose']);
    expect(activity).toEqual([true, false]);
    expect(mic()!.textContent).toBe('Dictate');
    expect(box.querySelector('.dictation-preview')).toBeNull();
  });

  it('lyrics replaced from elsewhere send the dictation cursor back to the end', async () => {
    render({ id: 'song-1', title: 'Rain', lyrics: 'one two' });
    await loaded();
    placeCaret(3);
    await click(mic()!);
    render({ id: 'song-1', title: 'Rain', lyrics: 'one two three' });
    emit(finalEvent('Four'));
    expect(field().value).toBe('one two three four');
  });

  it('"scratch that" and "delete that" edit before the cursor and flash their marks', async () => {
    render({ id: 'song-1', title: 'Rain', lyrics: 'one two three' });
    await loaded();
    placeCaret(7);
    await click(mic()!);
    emit(finalEvent('Scratch that.'));
    expect(field().value).toBe('one  three');
    expect(box.querySelector('.dictation-preview__glyph')?.textContent).toBe('✕');
    emit(finalEvent('delete that'));
    expect(field().value).toBe('one three');
    expect(box.querySelector('.dictation-preview__glyph')?.textContent).toBe('⌫');
  });

  it('a start without the model shows the host text with a way to the models, and the editor stays usable', async () => {
    bridge.answer('whisper_initialize', { error: MISSING });
    render();
    await loaded();
    await click(mic()!);
    const error = box.querySelector('.editor-transcription-error')!;
    expect(error.textContent).toBe(MISSING);
    expect(bridge.names()).toEqual(['whisper_initialize', 'whisper_dispose']);
    expect(mic()!.textContent).toBe('Dictate');
    await click(box.querySelector<HTMLButtonElement>('[data-testid="editor.dictation-models"]')!);
    expect(openModels).toHaveBeenCalledOnce();
    expect(field().disabled).toBe(false);
    // The next start clears the line.
    await click(mic()!);
    expect(box.querySelector('.editor-transcription-error')).toBeNull();
  });

  it('a fatal engine error ends the session and shows its message; a recoverable one shows nothing', async () => {
    render();
    await loaded();
    await click(mic()!);
    emit({ kind: 'error', code: 'inference_failed', message: 'one pass failed', recoverable: true });
    expect(box.querySelector('.editor-transcription-error')).toBeNull();
    expect(mic()!.textContent).toBe('Stop');
    emit({ kind: 'error', code: 'inference_failed', message: 'Audio stream closed', recoverable: false });
    await settle();
    expect(box.querySelector('.editor-transcription-error')!.textContent).toBe('Audio stream closed');
    expect(box.querySelector('[data-testid="editor.dictation-models"]')).toBeNull();
    expect(mic()!.textContent).toBe('Dictate');
    expect(bridge.names().at(-1)).toBe('whisper_dispose');
  });

  it('opening another song ends the running session', async () => {
    render();
    await loaded();
    await click(mic()!);
    render({ id: 'song-2', title: 'Sun', lyrics: '' });
    await settle();
    expect(bridge.names().at(-1)).toBe('whisper_dispose');
    emit(finalEvent('stray words'));
    expect(field().value).toBe('');
  });

  it('with Silero and the debug overlay on, shows live P(speech), its state and the boundaries', async () => {
    currentBinding().store.updateSection('recording', { vadEngine: 'silero' });
    currentBinding().store.updateSection('advanced', { showVadDebugOverlay: true });
    render();
    await loaded();
    await click(mic()!);
    expect(bridge.calls[0]!.args).toMatchObject({ config: { vadEngine: 'silero', debugOverlay: true } });
    expect(box.querySelector('.vad-overlay')).toBeNull();
    emit({ kind: 'sileroDiagnostic', p_speech: 1.37, state: 'speaking_maybe', vad_engine: 'silero', timestamp: 1 });
    emit({ kind: 'vadEvent', event_type: 'speech_start', timestamp: 1, confidence: 1, vad_engine: 'silero' });
    const overlay = box.querySelector('.vad-overlay')!;
    expect(overlay.getAttribute('aria-hidden')).toBe('true');
    expect(overlay.querySelector<HTMLElement>('.vad-overlay-bar')!.style.width).toBe('100%');
    expect(overlay.querySelector('.vad-overlay-bar')!.className).toBe('vad-overlay-bar vad-overlay-bar--active');
    expect(overlay.querySelector('.vad-overlay-value')!.textContent).toBe('1.37');
    expect(overlay.querySelector('.vad-overlay-state')!.textContent).toBe('maybe');
    expect(overlay.querySelector('.vad-overlay-boundary--speech_start')!.textContent).toBe('▶');
    emit({ kind: 'sileroDiagnostic', p_speech: 0.1, state: 'trailing_silence', vad_engine: 'silero', timestamp: 2 });
    expect([overlay.querySelector<HTMLElement>('.vad-overlay-bar')!.style.width, overlay.querySelector('.vad-overlay-state')!.textContent]).toEqual(['10%', 'trailing']);
  });
});
