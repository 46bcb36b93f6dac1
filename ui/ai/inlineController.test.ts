import { describe, expect, it } from 'vitest';
import { InlineController, type InlineField, type InlineRequestInput, type InlineSettings } from './inlineController';

/** A field, a clock and a service whose answers the test releases by hand. */
function rig(initial: string, settings: Partial<InlineSettings> = {}) {
  let text = initial;
  let sel: [number, number] = [initial.length, initial.length];
  let now = 0;
  const timers: { at: number; fn: () => void; live: boolean }[] = [];
  const calls: { input: InlineRequestInput; signal: AbortSignal; resolve: (s: string[]) => void; reject: (e: Error) => void }[] = [];
  const field: InlineField = {
    value: () => text,
    selection: () => sel,
    apply: (t, caret) => {
      text = t;
      sel = [caret, caret];
    },
    cursorContext: () => ({ before: ['above'], after: [], section: 'verse' }),
    listOpen: () => false,
  };
  const c = new InlineController({
    request: (input, signal) => new Promise((resolve, reject) => calls.push({ input, signal, resolve: (s) => resolve({ suggestions: s }), reject })),
    settings: () => ({ enabled: true, prefetch: true, delayMs: 800, suppressed: false, ...settings }),
    now: () => now,
    setTimer: (fn, ms) => {
      const t = { at: now + ms, fn, live: true };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => ((t as { live: boolean }).live = false),
  });
  c.attach(field);
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return {
    c,
    calls,
    get text() {
      return text;
    },
    get sel() {
      return sel;
    },
    /** The writer types at the caret. */
    type(s: string) {
      text = text.slice(0, sel[0]) + s + text.slice(sel[1]);
      sel = [sel[0] + s.length, sel[0] + s.length];
      c.userTyped();
      c.caretMoved(sel[0], sel[1]);
    },
    moveTo(p: number) {
      sel = [p, p];
      c.caretMoved(p, p);
    },
    advance(ms: number) {
      now += ms;
      for (const t of timers) if (t.live && t.at <= now) {
        t.live = false;
        t.fn();
      }
    },
    flush,
  };
}

const VERSE = 'Streetlights hum on Mercer Lane\n';

describe('inline suggestions', () => {
  it('asks after the pause, offers three of five answers with one empty, and accepts the second without a line feed', async () => {
    const r = rig(VERSE);
    r.type('I walked alone');
    r.advance(799);
    expect(r.calls).toHaveLength(0);
    r.advance(1);
    expect(r.calls).toHaveLength(1);
    expect(r.calls[0]!.input).toEqual({ lyrics: VERSE + 'I walked alone', mode: 'complete-line', partialLine: 'I walked alone', cursorContext: { before: ['above'], after: [], section: 'verse' } });
    r.calls[0]!.resolve([' in the rain', '', ' past the mill', ' to the sea', ' at dawn']);
    await r.flush();
    r.c.openAt(r.sel[0]);
    expect(r.c.snapshot()).toMatchObject({ phase: 'open', loading: false, candidates: [' in the rain', ' past the mill', ' to the sea'] });
    expect(r.c.state()).toMatchObject({ open: true, candidates: 3 });
    const anchor = r.sel[0];
    r.c.accept(1);
    expect(r.text).toBe(VERSE + 'I walked alone past the mill');
    expect(r.sel).toEqual([anchor + ' past the mill'.length, anchor + ' past the mill'.length]);
    expect(r.c.snapshot()).toEqual({ phase: 'closed' });

    // The cool-down: typing at once asks nothing, typing after it asks again.
    r.type(',');
    r.advance(800);
    expect(r.calls).toHaveLength(1);
    r.advance(800);
    r.type(' and');
    r.advance(800);
    expect(r.calls).toHaveLength(2);
  });

  it('after a finished sentence the next line goes on a line of its own; on a blank line it does not', async () => {
    for (const [typed, want] of [
      ['I walked alone.', VERSE + 'I walked alone.\nAnd the rain came down'],
      ['', VERSE + 'And the rain came down'],
    ] as const) {
      const r = rig(VERSE);
      if (typed) r.type(typed);
      r.c.openAt(r.sel[0]);
      expect(r.c.snapshot()).toMatchObject({ phase: 'open', loading: true });
      expect(r.calls.at(-1)!.input.mode).toBe('next-line');
      r.calls.at(-1)!.resolve(['And the rain came down']);
      await r.flush();
      r.c.accept(0);
      expect(r.text).toBe(want);
    }
  });

  it('drops an answer overtaken by typing, aborting its request', async () => {
    const r = rig(VERSE);
    r.type('I walked');
    r.advance(800);
    const first = r.calls[0]!;
    r.type(' alone');
    expect(first.signal.aborted).toBe(true);
    first.resolve([' stale']);
    await r.flush();
    expect(r.c.state().candidates).toBe(0);
    r.advance(800);
    r.calls[1]!.resolve([' fresh']);
    await r.flush();
    r.c.openAt(r.sel[0]);
    expect(r.c.snapshot()).toMatchObject({ candidates: [' fresh'] });
  });

  it('moving the caret away clears the candidates; a failure leaves none; mid-line there is nothing to start', async () => {
    const r = rig(VERSE);
    r.type('I walked alone');
    r.advance(800);
    r.calls[0]!.resolve([' x']);
    await r.flush();
    r.c.openAt(r.sel[0]);
    r.c.move(1);
    r.c.caretMoved(r.sel[0]); // the key's release with the caret where it was
    expect(r.c.state().open).toBe(true);
    r.moveTo(3);
    expect(r.c.state()).toMatchObject({ open: false, candidates: 0, canStart: false });

    r.moveTo(r.text.length);
    r.c.openAt(r.sel[0]);
    r.calls[1]!.reject(new Error('The writing assistant is not configured on this service'));
    await r.flush();
    expect(r.c.snapshot()).toEqual({ phase: 'closed' });
    expect(r.c.state().candidates).toBe(0);
  });

  it('sends nothing on its own when prefetching is off or dictation runs', () => {
    for (const s of [{ prefetch: false }, { suppressed: true }]) {
      const r = rig(VERSE, s);
      r.type('I walked alone');
      r.advance(5000);
      expect(r.calls).toHaveLength(0);
    }
  });
});
