// Plugs inline suggestions into the lyrics field: one controller per workspace,
// fed the open song and the preferences, answering the field's seam.
import { useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { service } from '../account/serviceClient';
import { usePreferences } from '../settings/PreferencesProvider';
import { InlineController, type InlineField } from './inlineController';
import './inline.css';
import { languageField, metaFields, type SongMeta } from './requests';

type Box = { left: number; top: number; height: number } | null;
type FieldHandle = InlineField & { caretBox(offset: number): Box };

export interface InlineSeam {
  state(): { open: boolean; candidates: number; highlighted: number | null; canStart: boolean };
  open(caret: number): void;
  dismiss(): void;
  accept(index: number): void;
  move(delta: 1 | -1): void;
  userTyped(): void;
  caretMoved(caret: number, selectionEnd: number): void;
  attach(field: FieldHandle | null): void;
  render(): ReactNode;
}

export interface InlineSong {
  id: string;
  meta: SongMeta;
  /** Dictation is running: suggestions keep quiet. */
  dictating?: boolean;
}

export function useInlineSuggestions(song: InlineSong | null): InlineSeam {
  const { preferences } = usePreferences();
  const latest = useRef({ song, ai: preferences.ai });
  latest.current = { song, ai: preferences.ai };
  const fieldRef = useRef<FieldHandle | null>(null);

  const controller = useMemo(
    () =>
      new InlineController({
        request: (input, signal) => {
          const { song: s, ai } = latest.current;
          return service().ai.suggestLine.mutate(
            {
              ...input,
              ...metaFields(s?.meta ?? {}),
              tone: ai.preferredTone || 'natural',
              ...(s ? { songId: s.id } : {}),
              ...languageField(ai.preferredLanguage),
            },
            { signal },
          );
        },
        settings: () => {
          const { song: s, ai } = latest.current;
          return { enabled: ai.enabled && ai.inlineSuggestions, prefetch: ai.prefetchSuggestions, delayMs: ai.inlineSuggestionDelay, suppressed: !!s?.dictating };
        },
        now: () => Date.now(),
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      }),
    [],
  );

  // Another song, or suggestions switched off: nothing pending or shown belongs any more.
  const songId = song?.id ?? null;
  const on = preferences.ai.enabled && preferences.ai.inlineSuggestions;
  useEffect(() => controller.reset(), [controller, songId, on, preferences.ai.preferredTone, preferences.ai.preferredLanguage]);
  useEffect(() => () => controller.reset(), [controller]);

  return useMemo<InlineSeam>(
    () => ({
      state: () => controller.state(),
      open: (caret) => controller.openAt(caret),
      dismiss: () => controller.dismiss(),
      accept: (i) => controller.accept(i),
      move: (d) => controller.move(d),
      userTyped: () => controller.userTyped(),
      caretMoved: (c, e) => controller.caretMoved(c, e),
      attach: (f) => {
        fieldRef.current = f;
        controller.attach(f);
      },
      render: () => <CandidateList controller={controller} box={(at) => fieldRef.current?.caretBox(at) ?? null} />,
    }),
    [controller],
  );
}

function CandidateList({ controller, box }: { controller: InlineController; box: (offset: number) => Box }) {
  const view = useSyncExternalStore(
    (fn) => controller.subscribe(fn),
    () => controller.snapshot(),
  );
  if (view.phase !== 'open') return null;
  const at = box(view.anchor);
  const style = at ? { left: Math.max(0, at.left), top: at.top + at.height + 4 } : { left: 12, top: 12 };
  return (
    <div className="ai-inline" style={style} data-testid="editor.ai-candidates">
      <ul role="listbox" aria-label="AI suggestion candidates" className="ai-inline-list">
        {view.loading && view.candidates.length === 0 ? (
          <li className="ai-inline-wait" aria-live="polite">
            <span className="ai-dots" aria-hidden="true">
              <span />
              <span />
              <span />
            </span>
            Thinking…
          </li>
        ) : (
          view.candidates.map((c, i) => (
            <li
              key={`${i}-${c}`}
              role="option"
              aria-selected={view.highlighted === i}
              className={view.highlighted === i ? 'ai-inline-item highlighted' : 'ai-inline-item'}
              // A press must not take focus from the lyrics, where the text goes.
              onMouseDown={(e) => {
                e.preventDefault();
                controller.accept(i);
              }}
              onMouseEnter={() => controller.hover(i)}
            >
              <span className="ai-inline-n">{i + 1}.</span>
              <span className="ai-inline-text">{c.trim()}</span>
            </li>
          ))
        )}
      </ul>
      <p className="ai-inline-keys" aria-hidden="true">
        <kbd>1</kbd> <kbd>2</kbd> <kbd>3</kbd> or <kbd>↑</kbd>
        <kbd>↓</kbd> with <kbd>Enter</kbd> · <kbd>Esc</kbd> to dismiss
      </p>
    </div>
  );
}
