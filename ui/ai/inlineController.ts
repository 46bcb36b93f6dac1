// Inline suggestions at the caret, as a state machine the lyrics field drives
// through its seam: typing schedules a request, Tab opens the list, keys move,
// accept or dismiss it. Timers and the service call are injected so the
// behaviour can be tested without a browser.
import { acceptedText, candidatesOf, COOL_DOWN_MS, inlineRequestAt, type InlineMode } from './inline';

export interface InlineCursorContext {
  before: string[];
  after: string[];
  section: string | null;
}

/** What the controller reads and changes in the lyrics field. */
export interface InlineField {
  value(): string;
  selection(): [number, number];
  /** Replaces the text and puts the caret at `caret`, as typing would (the song becomes dirty). */
  apply(text: string, caret: number): void;
  cursorContext(caret: number): InlineCursorContext;
  /** The word-completion list is open: inline suggestions keep out of its way. */
  listOpen(): boolean;
}

export interface InlineSettings {
  /** `ai.enabled` and `ai.inlineSuggestions`. */
  enabled: boolean;
  prefetch: boolean;
  delayMs: number;
  /** Dictation is running. */
  suppressed: boolean;
}

export interface InlineRequestInput {
  lyrics: string;
  mode: InlineMode;
  partialLine?: string;
  cursorContext: InlineCursorContext;
}

export type InlineView =
  | { phase: 'closed' }
  | { phase: 'open'; loading: boolean; candidates: string[]; highlighted: number | null; anchor: number };

export interface InlineDeps {
  request(input: InlineRequestInput, signal: AbortSignal): Promise<{ suggestions: string[] }>;
  settings(): InlineSettings;
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

interface Anchored {
  anchor: number;
  text: string;
  mode: InlineMode;
  partialNonBlank: boolean;
}

export class InlineController {
  private field: InlineField | null = null;
  private timer: unknown = null;
  /** Where the caret was when the timer was set: the request is for that spot only. */
  private timerCaret = -1;
  private inFlight: { abort: AbortController; at: Anchored; id: number } | null = null;
  private seq = 0;
  private candidates: (Anchored & { list: string[] }) | null = null;
  private open = false;
  private highlighted: number | null = null;
  private coolUntil = 0;
  private listeners = new Set<() => void>();
  private view: InlineView = { phase: 'closed' };

  constructor(private deps: InlineDeps) {}

  attach(field: InlineField | null): void {
    if (field === null) this.reset();
    this.field = field;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  snapshot(): InlineView {
    return this.view;
  }

  /** As the field's key rules need it. */
  state(): { open: boolean; candidates: number; highlighted: number | null; canStart: boolean } {
    return {
      open: this.open,
      candidates: this.open ? (this.candidates?.list.length ?? 0) : 0,
      highlighted: this.open ? this.highlighted : null,
      canStart: this.usableCandidates() !== null || this.eligible() !== null,
    };
  }

  /** Tab: shows the candidates anchored here, or asks for some and shows the wait. */
  openAt(caret: number): void {
    if (this.usableCandidates(caret)) {
      this.open = true;
      this.highlighted = 0;
      return this.emit();
    }
    const at = this.eligible(caret);
    if (!at) return;
    this.open = true;
    this.highlighted = null;
    if (!this.inFlight || this.inFlight.at.anchor !== caret || this.inFlight.at.text !== at.text) this.start(at);
    this.emit();
  }

  /** Escape, a typed key while open, a candidate accepted elsewhere: close, forget, and rest a moment. */
  dismiss(): void {
    const had = this.open || this.candidates !== null || this.inFlight !== null;
    this.cancel();
    this.candidates = null;
    this.open = false;
    this.highlighted = null;
    if (had) this.coolUntil = this.deps.now() + COOL_DOWN_MS;
    this.emit();
  }

  accept(index: number): void {
    const c = this.usableCandidates();
    const field = this.field;
    if (!c || !field || !this.open) return;
    const pick = c.list[index];
    if (pick === undefined) return;
    const insert = acceptedText(pick, c.mode, c.partialNonBlank);
    const text = field.value();
    this.dismiss();
    field.apply(text.slice(0, c.anchor) + insert + text.slice(c.anchor), c.anchor + insert.length);
  }

  move(delta: 1 | -1): void {
    const n = this.candidates?.list.length ?? 0;
    if (!this.open || n === 0) return;
    this.highlighted = this.highlighted === null ? (delta > 0 ? 0 : n - 1) : Math.min(n - 1, Math.max(0, this.highlighted + delta));
    this.emit();
  }

  hover(index: number): void {
    if (!this.open || !this.candidates || index >= this.candidates.list.length) return;
    this.highlighted = index;
    this.emit();
  }

  /** The text changed by the writer: whatever was pending is stale; maybe ask again after the pause. */
  userTyped(): void {
    this.cancel();
    if (this.candidates || this.open) {
      this.candidates = null;
      this.open = false;
      this.highlighted = null;
      this.emit();
    }
    const s = this.deps.settings();
    if (!s.enabled || !s.prefetch || !this.field) return;
    this.timerCaret = this.field.selection()[0];
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      if (this.deps.now() < this.coolUntil) return;
      const at = this.eligible();
      if (at) this.start(at);
    }, s.delayMs);
  }

  /** The caret settled somewhere: away from the anchor, the candidates and any pending request no longer apply. */
  caretMoved(caret: number, selectionEnd = caret): void {
    const anchor = this.candidates?.anchor ?? this.inFlight?.at.anchor ?? null;
    const stillHere = anchor !== null && caret === anchor && selectionEnd === caret && this.field?.value() === (this.candidates?.text ?? this.inFlight?.at.text);
    if (stillHere) return;
    // Typing moves the caret too; a timer set for this very spot stays.
    if (this.timer !== null && anchor === null && caret === this.timerCaret && selectionEnd === caret) return;
    this.cancel();
    if (this.candidates || this.open) {
      this.candidates = null;
      this.open = false;
      this.highlighted = null;
      this.emit();
    }
  }

  /** Another song opened, or the settings changed. */
  reset(): void {
    this.cancel();
    this.candidates = null;
    this.open = false;
    this.highlighted = null;
    this.emit();
  }

  private eligible(caret?: number): Anchored | null {
    const field = this.field;
    const s = this.deps.settings();
    if (!field || !s.enabled || s.suppressed || field.listOpen()) return null;
    const [start, end] = field.selection();
    const at = caret ?? start;
    if (caret !== undefined && (start !== caret || end !== caret)) return null;
    const text = field.value();
    const req = inlineRequestAt(text, at, caret !== undefined ? caret : end);
    if (!req) return null;
    return { anchor: at, text, mode: req.mode, partialNonBlank: !!req.partialLine?.trim() };
  }

  private usableCandidates(caret?: number): (Anchored & { list: string[] }) | null {
    const c = this.candidates;
    const field = this.field;
    if (!c || !field || c.list.length === 0) return null;
    const [s, e] = field.selection();
    const at = caret ?? s;
    return at === c.anchor && s === e && field.value() === c.text ? c : null;
  }

  private start(at: Anchored): void {
    const field = this.field;
    if (!field) return;
    this.cancel();
    const abort = new AbortController();
    const id = ++this.seq;
    this.inFlight = { abort, at, id };
    const req = inlineRequestAt(at.text, at.anchor, at.anchor)!;
    const input: InlineRequestInput = {
      lyrics: at.text,
      mode: req.mode,
      ...(req.partialLine !== undefined ? { partialLine: req.partialLine } : {}),
      cursorContext: field.cursorContext(at.anchor),
    };
    this.emit();
    this.deps.request(input, abort.signal).then(
      (answer) => {
        if (this.inFlight?.id !== id) return;
        this.inFlight = null;
        const list = candidatesOf(answer.suggestions ?? []);
        this.candidates = list.length ? { ...at, list } : null;
        if (this.open) this.highlighted = list.length ? 0 : null;
        if (!list.length) this.open = false;
        this.emit();
      },
      () => {
        // A failed or aborted request shows nothing and leaves no candidates.
        if (this.inFlight?.id !== id) return;
        this.inFlight = null;
        this.candidates = null;
        this.open = false;
        this.emit();
      },
    );
  }

  private cancel(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.inFlight?.abort.abort();
    this.inFlight = null;
  }

  private emit(): void {
    const next: InlineView = this.open
      ? { phase: 'open', loading: this.inFlight !== null && !this.candidates, candidates: this.candidates?.list ?? [], highlighted: this.highlighted, anchor: this.candidates?.anchor ?? this.inFlight?.at.anchor ?? 0 }
      : { phase: 'closed' };
    const same =
      next.phase === this.view.phase &&
      (next.phase === 'closed' ||
        (this.view.phase === 'open' && next.loading === this.view.loading && next.candidates === this.view.candidates && next.highlighted === this.view.highlighted && next.anchor === this.view.anchor));
    if (same) return;
    this.view = next;
    for (const fn of this.listeners) fn();
  }
}
