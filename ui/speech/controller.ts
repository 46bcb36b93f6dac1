// The editor's dictation session as a state machine:
//   inactive → starting (transcriber kept, not yet active) → active → inactive.
// Only one transcriber exists at a time, created before any asynchronous work,
// so a second start while the first is still loading the model does nothing.
// The hook in useDictation.ts is a thin view of this object.
import { hostErrorText } from '../platform/host';
import { buildWhisperConfig, overlayEnabled, type SileroTuning } from './config';
import { DesktopTranscriber, type HostBridge, type TranscriberData, type TranscriberError, hostBridge } from './DesktopTranscriber';
import { finalizeTranscript } from './finalizeTranscript';
import { cleanTranscript } from './cleanTranscript';
import { resolveRealtimeModel, type ListedModel } from './realtimeModel';
import type { VoiceCommandRecord } from './voiceCommands';

export interface DictationOptions {
  language: string;
  enabled: boolean;
  enableVoiceCommands: boolean | undefined;
  whisperModel: string | undefined;
  vadEngine: string;
  silero: SileroTuning | undefined;
  debugOverlay: boolean;
  onTextReady: (text: string) => void;
  onScratch: () => void;
  onBackspace: (count: number) => void;
}

export type VadDiagnostic = Extract<TranscriberData, { kind: 'vadDiagnostic' }>;
export type VadBoundary = Extract<TranscriberData, { kind: 'vad' }>;

export interface DictationSnapshot {
  isActive: boolean;
  /** The model is loading: a click now does nothing, and the button says so. */
  starting: boolean;
  partialText: string;
  state: string;
  error: string | null;
  latestDiagnostic: VadDiagnostic | null;
  recentBoundaries: readonly VadBoundary[];
  lastCommands: readonly VoiceCommandRecord[];
}

export const COMMAND_FLASH_MS = 1500;
export const BOUNDARIES_KEPT = 8;

const INITIAL: DictationSnapshot = {
  isActive: false,
  starting: false,
  partialText: '',
  state: 'idle',
  error: null,
  latestDiagnostic: null,
  recentBoundaries: [],
  lastCommands: [],
};

export class DictationController {
  private snap: DictationSnapshot = INITIAL;
  private listeners = new Set<() => void>();
  private transcriber: DesktopTranscriber | null = null;
  private overlay = false;
  private flashTimer: ReturnType<typeof setTimeout> | null = null;

  /** options() is read at the moment it is needed, so a changed setting counts from the next final on. */
  constructor(
    private readonly options: () => DictationOptions,
    private readonly bridge: HostBridge = hostBridge,
  ) {}

  snapshot = (): DictationSnapshot => this.snap;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<DictationSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** True from the start request until the session ends; a start in that time is ignored. */
  get busy(): boolean {
    return this.transcriber !== null;
  }

  start = async (): Promise<void> => {
    const o = this.options();
    if (!o.enabled || this.transcriber) return;
    const t = new DesktopTranscriber(this.bridge);
    this.transcriber = t;
    this.overlay = overlayEnabled(o);
    this.set({ error: null, partialText: '', latestDiagnostic: null, recentBoundaries: [], starting: true });
    t.on('data', (d) => this.onData(t, d));
    t.on('stateChange', (s) => this.transcriber === t && this.set({ state: s }));
    t.on('error', (e) => this.onError(t, e));
    try {
      const modelSize = await resolveRealtimeModel(o.whisperModel, () => this.bridge.invoke('get_available_models', {}) as Promise<ListedModel[]>);
      if (this.transcriber !== t) return;
      await t.initialize(buildWhisperConfig({ language: o.language, vadEngine: o.vadEngine, silero: o.silero, debugOverlay: o.debugOverlay }, modelSize));
      // Stopped while the model was loading: what was loaded is released and nothing starts.
      if (this.transcriber !== t) return void (await t.dispose());
      await t.start();
      if (this.transcriber !== t) return;
      this.set({ isActive: true, starting: false });
    } catch (e) {
      if (this.transcriber !== t) return;
      this.transcriber = null;
      this.set({ error: hostErrorText(e), isActive: false, starting: false });
      await t.dispose();
    }
  };

  stop = async (): Promise<void> => {
    const t = this.transcriber;
    if (t) {
      // The host answers stop only after the last utterance's final has been delivered,
      // so the callbacks stay attached until then and that final is still inserted.
      try {
        await t.stop();
      } catch (e) {
        console.warn('[Transcription] whisper_stop failed:', hostErrorText(e));
      }
      if (this.transcriber === t) this.transcriber = null;
      await t.dispose();
    }
    this.set({ isActive: false, starting: false, partialText: '', state: 'idle' });
  };

  /** The editor is going away: release the engine and forget the flash. */
  teardown = (): void => {
    this.cancelFlash();
    const t = this.transcriber;
    this.transcriber = null;
    void t?.dispose();
  };

  private cancelFlash(): void {
    if (this.flashTimer !== null) clearTimeout(this.flashTimer);
    this.flashTimer = null;
  }

  private onData(t: DesktopTranscriber, d: TranscriberData): void {
    if (this.transcriber !== t) return;
    switch (d.kind) {
      case 'vadDiagnostic':
        if (this.overlay) this.set({ latestDiagnostic: d });
        return;
      case 'vad':
        if (this.overlay && (d.type === 'speech_start' || d.type === 'speech_end')) {
          this.set({ recentBoundaries: [d, ...this.snap.recentBoundaries].slice(0, BOUNDARIES_KEPT) });
        }
        return;
      case 'partial':
        this.set({ partialText: cleanTranscript(d.text) });
        return;
      case 'final':
        this.onFinal(d.text);
        return;
    }
  }

  private onFinal(raw: string): void {
    this.cancelFlash();
    this.set(this.snap.lastCommands.length > 0 ? { partialText: '', lastCommands: [] } : { partialText: '' });
    const o = this.options();
    const result = finalizeTranscript(raw, { enableVoiceCommands: o.enableVoiceCommands });
    if (o.debugOverlay) console.debug('[dictation]', { raw, text: result.text, commands: result.commands, actions: result.actions });
    if (result.text === '' && result.actions.length === 0) return;
    if (result.commands.length > 0) {
      this.set({ lastCommands: result.commands });
      this.flashTimer = setTimeout(() => {
        this.flashTimer = null;
        this.set({ lastCommands: [] });
      }, COMMAND_FLASH_MS);
    }
    // Actions come first: they act on the lyric as it stood before this final's words.
    for (const a of result.actions) {
      if (a.type === 'scratch') o.onScratch();
      else o.onBackspace(a.count);
    }
    if (result.text !== '') o.onTextReady(result.text);
  }

  private onError(t: DesktopTranscriber, e: TranscriberError): void {
    if (this.transcriber !== t) return;
    // A recoverable failure loses one utterance; the session goes on listening.
    if (e.recoverable) {
      console.warn('[Transcription] recoverable error:', e.code, e.message);
      return;
    }
    this.transcriber = null;
    this.set({ error: e.message, isActive: false, starting: false });
    void t.dispose();
  }
}
