// A host bridge for tests: records every command with its arguments, answers
// as told (by default null, as the host does), and lets a test deliver
// "transcription-event" payloads in the host's own shapes.
import type { HostBridge } from '../DesktopTranscriber';

type Answer = { value: unknown } | { error: string } | { deferred: true };

export class FakeBridge implements HostBridge {
  calls: { name: string; args: unknown }[] = [];
  answers = new Map<string, Answer[]>();
  private listeners = new Map<string, Set<(p: unknown) => void>>();
  private held: { name: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  /** The host emits these when it carries out the command, as the real one does. */
  emitsOn: Record<string, unknown[]> = {
    whisper_initialize: [{ kind: 'stateChange', state: 'ready' }],
    whisper_start: [{ kind: 'stateChange', state: 'listening' }],
    whisper_stop: [{ kind: 'stateChange', state: 'ready' }],
  };

  answer(name: string, ...answers: Answer[]): this {
    this.answers.set(name, [...(this.answers.get(name) ?? []), ...answers]);
    return this;
  }

  invoke(name: string, args: object = {}): Promise<unknown> {
    this.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
    const a = this.answers.get(name)?.shift() ?? { value: name === 'get_available_models' ? [] : null };
    if ('deferred' in a) return new Promise((resolve, reject) => this.held.push({ name, resolve, reject }));
    if ('error' in a) return Promise.reject(a.error);
    for (const e of this.emitsOn[name] ?? []) this.emit(e);
    return Promise.resolve(a.value);
  }

  /** Answers the oldest held call of that command. */
  release(name: string, outcome: { value?: unknown; error?: string } = {}): void {
    const i = this.held.findIndex((h) => h.name === name);
    if (i < 0) throw new Error(`no held ${name}`);
    const [h] = this.held.splice(i, 1);
    if (outcome.error !== undefined) h!.reject(outcome.error);
    else {
      for (const e of this.emitsOn[name] ?? []) this.emit(e);
      h!.resolve(outcome.value ?? null);
    }
  }

  listen(event: string, callback: (payload: unknown) => void): () => void {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    set.add(callback);
    return () => set.delete(callback);
  }

  listenerCount(event = 'transcription-event'): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  emit(payload: unknown, event = 'transcription-event'): void {
    for (const cb of [...(this.listeners.get(event) ?? [])]) cb(JSON.parse(JSON.stringify(payload)));
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }
}

export const finalEvent = (text: string) => ({
  kind: 'final',
  text,
  segments: [{ text, startTime: 0, endTime: 1, confidence: 0.9 }],
  confidence: 0.9,
  audio_start_ms: 1,
  audio_end_ms: 2,
  processing_ms: 3,
});
