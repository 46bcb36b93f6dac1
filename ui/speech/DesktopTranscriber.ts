// Drives the host's four dictation commands and turns its
// "transcription-event" stream into typed callbacks. One object serves one
// session: the controller makes a new one for every start.
import { invoke as hostInvoke, listen as hostListen } from '../platform/host';
import type { WhisperConfig } from './config';

/** The two calls of the host bridge this object needs; tests hand in their own. */
export interface HostBridge {
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

export const hostBridge: HostBridge = { invoke: (n, a) => hostInvoke(n, a), listen: (e, c) => hostListen(e, c) };

export type TranscriberData =
  | { kind: 'vad'; type: string; timestamp: number; confidence: number; vadEngine: string }
  | { kind: 'vadDiagnostic'; pSpeech: number; state: string; vadEngine: string; timestamp: number }
  | { kind: 'partial'; text: string; segmentId: string; audioStartMs: number; audioEndMs: number }
  | {
      kind: 'final';
      text: string;
      segments: unknown[];
      confidence: number;
      audioStartMs: number;
      audioEndMs: number;
      processingMs: number;
    };

export interface TranscriberError {
  code: string;
  message: string;
  recoverable: boolean;
}

interface Callbacks {
  data: (d: TranscriberData) => void;
  stateChange: (state: string) => void;
  error: (e: TranscriberError) => void;
}
export type CallbackKind = keyof Callbacks;

export const TRANSCRIPTION_EVENT = 'transcription-event';

type HostEvent = Record<string, unknown> & { kind?: unknown };

export class DesktopTranscriber {
  private current = 'idle';
  private unlisten: (() => void) | null = null;
  private handlers: { [K in CallbackKind]: Set<Callbacks[K]> } = { data: new Set(), stateChange: new Set(), error: new Set() };

  constructor(private readonly bridge: HostBridge = hostBridge) {}

  get state(): string {
    return this.current;
  }

  async initialize(config: WhisperConfig): Promise<void> {
    if (this.current !== 'idle') throw new Error(`Cannot initialize from state '${this.current}'`);
    this.setState('initializing');
    // Subscribed before the command: its "ready" is emitted before the command answers.
    this.unlisten = this.bridge.listen(TRANSCRIPTION_EVENT, (payload) => this.onEvent(payload as HostEvent));
    await this.bridge.invoke('whisper_initialize', { config });
  }

  async start(): Promise<void> {
    await this.bridge.invoke('whisper_start', {});
  }

  async stop(): Promise<void> {
    await this.bridge.invoke('whisper_stop', {});
  }

  pause(): void {
    console.warn('[Transcription] pause is not supported on desktop');
  }

  resume(): void {
    console.warn('[Transcription] resume is not supported on desktop');
  }

  on<K extends CallbackKind>(kind: K, callback: Callbacks[K]): void {
    this.handlers[kind].add(callback);
  }

  off<K extends CallbackKind>(kind: K, callback: Callbacks[K]): void {
    this.handlers[kind].delete(callback);
  }

  async dispose(): Promise<void> {
    const disposing = this.bridge.invoke('whisper_dispose', {});
    this.unlisten?.();
    this.unlisten = null;
    for (const set of Object.values(this.handlers)) set.clear();
    this.current = 'idle';
    try {
      await disposing;
    } catch (e) {
      // Nothing is left to release on our side; the host drops its pipeline with the next initialise.
      console.warn('[Transcription] whisper_dispose failed:', e);
    }
  }

  private setState(next: string): void {
    if (next === this.current) return;
    this.current = next;
    for (const cb of [...this.handlers.stateChange]) cb(next);
  }

  private emitData(d: TranscriberData): void {
    for (const cb of [...this.handlers.data]) cb(d);
  }

  private onEvent(e: HostEvent): void {
    switch (e.kind) {
      case 'stateChange':
        this.setState(String(e.state));
        return;
      case 'vadEvent':
        this.emitData({ kind: 'vad', type: String(e.event_type), timestamp: Number(e.timestamp), confidence: Number(e.confidence), vadEngine: String(e.vad_engine) });
        return;
      case 'sileroDiagnostic':
        this.emitData({ kind: 'vadDiagnostic', pSpeech: Number(e.p_speech), state: String(e.state), vadEngine: String(e.vad_engine), timestamp: Number(e.timestamp) });
        return;
      case 'partial':
        this.emitData({
          kind: 'partial',
          text: String(e.text ?? ''),
          segmentId: String(e.segment_id),
          audioStartMs: Number(e.audio_start_ms),
          audioEndMs: Number(e.audio_end_ms),
        });
        return;
      case 'final':
        this.emitData({
          kind: 'final',
          text: String(e.text ?? ''),
          segments: Array.isArray(e.segments) ? e.segments : [],
          confidence: Number(e.confidence),
          audioStartMs: Number(e.audio_start_ms),
          audioEndMs: Number(e.audio_end_ms),
          processingMs: Number(e.processing_ms),
        });
        return;
      case 'error': {
        const err: TranscriberError = { code: String(e.code), message: String(e.message), recoverable: e.recoverable === true };
        if (!err.recoverable) this.setState('error');
        for (const cb of [...this.handlers.error]) cb(err);
        return;
      }
      default:
        // Kinds from a newer host are not ours to interpret.
        return;
    }
  }
}
