// The lyrics field: a plain text area with the analysis drawn under it. The
// overlay repeats the text line by line in the same font, padding and
// wrapping, so backgrounds and underlines land under the characters the
// writer sees; the text area stays on top and owns the caret, selection,
// undo and spell checking.
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ChangeEvent,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { analyzeLyric } from './analysis';
import { caretLineOf, cursorContext, selectedWordOf, trimSelectionEnd, type CursorContext } from './caret';
import { acceptSuggestion, completionTarget, LIST_ITEM_HEIGHT, LIST_WIDTH, listPlacement, WordCompleter, type SuggestionList } from './completion';
import { decorationsOn, overlayDecorations, spansByLine, type DecorationSettings, type LineParts } from './decorations';
import { CARET_KEYS, keyAction, type AiPopoverState, type KeySettings } from './keys';
import { HighlightLookups } from './lookups';
import { labelsFrom, sectionTag } from './sections';
import { menuPlacement, menuWord, type MenuWord } from './wordMenu';
import { serviceWords, type EditorWordService } from './wordService';

/** The editor settings the field reads (a slice of the preferences record). */
export interface FieldSettings extends DecorationSettings {
  wordWrap: boolean;
  showLineNumbers: boolean;
  showStructureLabels: boolean;
  showLineSyllables: boolean;
  currentLineHighlight: boolean;
  typewriterMode: boolean;
  indentStyle: 'spaces' | 'tabs';
  tabWidth: number;
  preserveIndentOnNewLine: boolean;
  defaultVerseLabel: string;
  defaultChorusLabel: string;
  defaultBridgeLabel: string;
  defaultPreChorusLabel: string;
  defaultOutroLabel: string;
  spellCheck: boolean;
  spellCheckLanguage: string;
  autoCapitalize: boolean;
  /** `ai.enabled` and `ai.inlineSuggestions`. */
  inlineSuggestions: boolean;
}

/** The inline AI suggestion popover, plugged in by the writing-assistant feature. */
export interface InlineSuggestionSeam {
  state(): AiPopoverState;
  open(caret: number): void;
  dismiss(): void;
  accept(index: number): void;
  move(delta: 1 | -1): void;
  userTyped(): void;
  /** The caret settled (click, caret key, typing): only moving away from the candidates clears them. Without it, any caret change dismisses. */
  caretMoved?(caret: number, selectionEnd: number): void;
  /** The field the suggestions read and write, or null when it goes. */
  attach?(field: InlineSuggestionField | null): void;
  /** The candidate list, laid over the field. */
  render?(): ReactNode;
}

export interface InlineSuggestionField {
  value(): string;
  selection(): [number, number];
  /** Takes an accepted candidate: the new text with the caret at `caret`, as if typed. */
  apply(text: string, caret: number): void;
  cursorContext(caret: number): CursorContext;
  /** The word-completion list is open. */
  listOpen(): boolean;
  /** The caret's box at `offset`, relative to the field's box. */
  caretBox(offset: number): { left: number; top: number; height: number } | null;
}

export interface LookUpProps {
  word: string;
  /** Window coordinates of the menu it replaces. */
  left: number;
  top: number;
  /** Replaces the word with the chosen one and closes the popover. */
  choose: (word: string) => void;
  close: () => void;
}

/** What other features plug into the field; each is optional and absent means the feature is not there. */
export interface EditorSeams {
  ai?: InlineSuggestionSeam;
  /** Dictation's insertion rules for a transcript at the selection. */
  insertTranscript?: (value: string, selStart: number, selEnd: number, text: string) => { text: string; caret: number };
  /** The word look-up popover the word menu's "Look up" entry opens. */
  renderLookUp?: (props: LookUpProps) => ReactNode;
  /** Files dropped on the field open the import dialog. */
  onDropFiles?: () => void;
}

export interface LyricsFieldApi {
  insertAtCaret(text: string, source?: 'transcript' | 'text'): void;
  setLyrics(text: string): void;
  /** The last known caret, also while the field has no focus; null until first set. */
  rememberedCaret(): number | null;
}

/** What dictation reads and changes in the field; the insertion rules themselves are dictation's. */
export interface DictationFieldApi {
  value(): string;
  /** Where dictated text goes next: an offset, or -1 for the end of the lyrics. */
  cursor(): number;
  /** Takes a dictated edit: the new text, with the caret and the cursor at `caret`. */
  apply(text: string, caret: number): void;
  /** The caret's box at `offset`, relative to the field's box (the text area's scroll taken into account). */
  caretBox(offset: number): { left: number; top: number; height: number } | null;
  /** The text was replaced from elsewhere: the cursor goes back to the end. */
  resetCursor(): void;
}

export interface LyricsFieldProps {
  value: string;
  onChange: (text: string) => void;
  disabled: boolean;
  placeholder: string;
  settings: FieldSettings;
  textareaRef: Ref<HTMLTextAreaElement>;
  apiRef?: Ref<LyricsFieldApi>;
  onFocus?: () => void;
  words?: EditorWordService;
  seams?: EditorSeams;
  dictationRef?: Ref<DictationFieldApi>;
  /** Laid over the field (dictation's preview). */
  children?: ReactNode;
}

const INITIAL_LINES_IN_VIEW = 120;
const VIEW_MARGIN_LINES = 40;
const NO_PARTS: LineParts = { spans: [], eol: null, key: '' };
const GUTTER_NUMBERS = 52;
const GUTTER_SYLLABLES = 32;
const GUTTER_GAP = 24;

interface LineViewProps {
  text: string;
  parts: LineParts;
  partsKey: string;
  number: number;
  active: boolean;
  tag: string | null;
  syllables: number | null;
  showNumbers: boolean;
  showSyllables: boolean;
}

const LineView = memo(
  function LineView({ text, parts, number, active, tag, syllables, showNumbers, showSyllables }: LineViewProps) {
    const children: ReactNode[] = [];
    let at = 0;
    parts.spans.forEach((s, i) => {
      if (s.end <= at) return;
      if (s.start > at) children.push(text.slice(at, s.start));
      const covered = text.slice(Math.max(at, s.start), s.end);
      children.push(
        <span key={i} className={s.classes.join(' ')} style={s.style as CSSProperties | undefined} data-marker={s.replacement}>
          {covered}
        </span>,
      );
      at = s.end;
    });
    if (at < text.length) children.push(text.slice(at));
    return (
      <div className="overlay-line">
        {showNumbers && (
          <span className={tag !== null ? 'gutter-cell section-label' : active ? 'gutter-cell line-number active' : 'gutter-cell line-number'}>
            {tag ?? number}
          </span>
        )}
        {showSyllables && syllables !== null && <span className="gutter-cell line-syllables">{syllables}</span>}
        {children}
        {parts.eol && <span className={parts.eol.classes.join(' ')} data-marker="¶" />}
      </div>
    );
  },
  (a, b) =>
    a.text === b.text &&
    a.partsKey === b.partsKey &&
    a.number === b.number &&
    a.active === b.active &&
    a.tag === b.tag &&
    a.syllables === b.syllables &&
    a.showNumbers === b.showNumbers &&
    a.showSyllables === b.showSyllables,
);

/** Where the caret at `offset` is drawn, in the overlay's content coordinates (unscrolled). */
function caretInOverlay(lines: HTMLElement | null, text: string, offset: number): { left: number; top: number } | null {
  if (!lines) return null;
  const lineIndex = caretLineOf(text, offset);
  const lineEl = lines.children[lineIndex] as HTMLElement | undefined;
  if (!lineEl) return null;
  const lineStart = text.lastIndexOf('\n', offset - 1) + 1;
  let col = offset - lineStart;
  const base = lines.getBoundingClientRect();
  // Walk the line's own text (the gutter cells are not part of it) to the caret's character.
  const walker = document.createTreeWalker(lineEl, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => ((n.parentElement as HTMLElement).classList.contains('gutter-cell') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (col <= node.length) {
      const range = document.createRange();
      range.setStart(node, col);
      range.setEnd(node, col);
      if (typeof range.getClientRects !== 'function') break;
      const rect = range.getClientRects()[0] ?? range.getBoundingClientRect();
      if (rect.height === 0 && rect.top === 0 && rect.left === 0) break;
      // The caret's box is the glyph height; the row it sits in starts half a leading above it.
      const lh = lineHeightOf(lines);
      const row = Math.max(0, Math.floor((rect.top + rect.height / 2 - lineEl.getBoundingClientRect().top) / lh));
      return { left: rect.left - base.left, top: lineEl.offsetTop + row * lh };
    }
    col -= node.length;
  }
  // An empty line (or one not laid out): its own box gives the place.
  const pad = parseFloat(getComputedStyle(lines).paddingLeft) || 0;
  return { left: pad, top: lineEl.offsetTop };
}

function lineHeightOf(el: HTMLElement): number {
  const cs = getComputedStyle(el);
  const lh = parseFloat(cs.lineHeight);
  return Number.isFinite(lh) ? lh : (parseFloat(cs.fontSize) || 16) * 1.7;
}

interface MenuState extends MenuWord {
  left: number;
  top: number;
}

export function LyricsField({ value, onChange, disabled, placeholder, settings, textareaRef, apiRef, onFocus, words = serviceWords, seams, dictationRef, children }: LyricsFieldProps) {
  const field = useRef<HTMLTextAreaElement | null>(null);
  const setField = useCallback(
    (el: HTMLTextAreaElement | null) => {
      field.current = el;
      if (typeof textareaRef === 'function') textareaRef(el);
      else if (textareaRef) (textareaRef as { current: HTMLTextAreaElement | null }).current = el;
    },
    [textareaRef],
  );
  const box = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const linesEl = useRef<HTMLDivElement>(null);

  const labels = useMemo(
    () => labelsFrom(settings),
    [settings.defaultVerseLabel, settings.defaultChorusLabel, settings.defaultBridgeLabel, settings.defaultPreChorusLabel, settings.defaultOutroLabel],
  );
  const analysis = useMemo(() => analyzeLyric(value, labels), [value, labels]);

  // --- caret, selection ----------------------------------------------------
  const [caretLine, setCaretLine] = useState<number | null>(null);
  const [selectedWord, setSelectedWord] = useState<string | null>(null);
  const [caretTop, setCaretTop] = useState<number | null>(null);
  const remembered = useRef<number | null>(null);
  // Unlike the remembered caret this one has a meaning before any key: -1, the end.
  const dictationAt = useRef(-1);
  // Decorations are made and drawn for the lines in view and a margin around them.
  const [inView, setInView] = useState<[number, number]>([0, INITIAL_LINES_IN_VIEW]);
  const pointerDown = useRef(false);
  const shiftDown = useRef(false);

  // --- service answers ----------------------------------------------------
  const [, setAnswers] = useState(0);
  const [lookups] = useState(() => new HighlightLookups(words, () => setAnswers((n) => n + 1)));
  useEffect(() => () => lookups.dispose(), [lookups]);
  useEffect(() => {
    lookups.update(value, analysis.endWords, { rhymes: settings.rhymeHighlighting, stress: settings.syllableStressHighlighting });
  }, [lookups, value, analysis.endWords, settings.rhymeHighlighting, settings.syllableStressHighlighting]);

  const decorating = decorationsOn(settings);
  const spans = useMemo(
    () =>
      decorating
        ? overlayDecorations(value, analysis.lines, analysis.sections, settings, {
            selectedWord,
            caretLine,
            rhymeGroups: lookups.rhymes,
            stressPatterns: lookups.stress,
          }, inView)
        : [],
    // The answers live on `lookups`; `setAnswers` re-renders when they change, and their identity changes with them.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [decorating, value, analysis, settings, selectedWord, caretLine, lookups.rhymes, lookups.stress, inView],
  );
  const perLine = useMemo(() => spansByLine(analysis.lines, spans), [analysis.lines, spans]);

  const headerTags = useMemo(() => {
    const tags = new Map<number, string>();
    if (settings.showStructureLabels) for (const s of analysis.sections) tags.set(s.startLine, sectionTag(s));
    return tags;
  }, [analysis.sections, settings.showStructureLabels]);

  // --- completion ----------------------------------------------------------
  const [list, setList] = useState<(SuggestionList & { left: number; top: number; height: number }) | null>(null);
  const listRef = useRef(list);
  listRef.current = list;
  const placeList = useCallback((l: SuggestionList | null) => {
    const el = field.current;
    if (!l || !el) return setList(null);
    const caret = caretInOverlay(linesEl.current, el.value, l.anchor[1]);
    const lh = lineHeightOf(el);
    const p = listPlacement({
      items: l.items.length,
      caretLeft: (caret?.left ?? 0) - el.scrollLeft,
      caretTop: (caret?.top ?? 0) - el.scrollTop,
      lineHeight: lh,
      editorWidth: el.clientWidth,
      editorHeight: el.clientHeight,
    });
    setList({ ...l, ...p });
  }, []);
  const [completer] = useState(
    () =>
      new WordCompleter({
        lookup: (prefix, limit) => latest.current.words.complete(prefix, limit),
        caret: () => {
          const el = field.current;
          return el && el.selectionStart === el.selectionEnd ? el.selectionStart : -1;
        },
        show: (l) => latest.current.placeList(l),
        onError: (e) => console.warn('[Editor] word completion failed', e),
      }),
  );
  useEffect(() => () => completer.cancel(), [completer]);

  const latest = useRef({ words, placeList, labels, onChange, seams, settings });
  latest.current = { words, placeList, labels, onChange, seams, settings };

  const evaluateCompletion = useCallback(() => {
    const el = field.current;
    if (!el || document.activeElement !== el) return;
    if (el.selectionStart !== el.selectionEnd) {
      completer.word(null);
      return;
    }
    const caret = el.selectionStart;
    const target = completionTarget(el.value, caret, latest.current.labels);
    if (target?.mode === 'section') {
      completer.cancel();
      latest.current.placeList({ mode: 'section', items: target.items, index: 0, anchor: target.anchor });
      return;
    }
    const open = listRef.current;
    if (target && open?.mode === 'word') {
      // The open list follows the word being typed until the new answer replaces it.
      const still = open.items.filter((w) => w.toLowerCase().startsWith(target.prefix.toLowerCase()) && w.length > target.prefix.length);
      if (still.length > 0) setList({ ...open, items: still, index: Math.min(open.index, still.length - 1), anchor: target.anchor });
      else setList(null);
    } else if (open?.mode === 'section') {
      setList(null);
    }
    completer.word(target);
  }, [completer]);

  // --- edits ----------------------------------------------------------------
  const pendingCaret = useRef<number | null>(null);
  const pendingFocus = useRef(false);
  /** Replaces a range as typing would (the field's own undo keeps it), or by setting the text where that is not available. */
  const replaceRange = useCallback((start: number, end: number, insert: string) => {
    const el = field.current;
    if (!el) return;
    const expected = el.value.slice(0, start) + insert + el.value.slice(end);
    el.focus();
    el.setSelectionRange(start, end);
    let done = false;
    try {
      done = typeof document.execCommand === 'function' && document.execCommand('insertText', false, insert) && el.value === expected;
    } catch {
      done = false;
    }
    if (!done) {
      pendingCaret.current = start + insert.length;
      latest.current.onChange(expected);
    }
  }, []);
  useLayoutEffect(() => {
    const c = pendingCaret.current;
    pendingCaret.current = null;
    if (pendingFocus.current) field.current?.focus();
    pendingFocus.current = false;
    if (c !== null && field.current) field.current.setSelectionRange(c, c);
  }, [value]);

  /** The open list still belongs to the text and caret as they are now (keys can outrun a render). */
  const listIsCurrent = useCallback((l: SuggestionList, el: HTMLTextAreaElement) => {
    if (el.selectionStart !== el.selectionEnd || el.selectionStart !== l.anchor[1]) return false;
    const target = completionTarget(el.value, el.selectionStart, latest.current.labels);
    return target !== null && target.mode === l.mode && target.anchor[0] === l.anchor[0];
  }, []);

  const accept = useCallback(
    (entry: string) => {
      const l = listRef.current;
      const el = field.current;
      if (!l || !el) return;
      setList(null);
      completer.cancel();
      if (!listIsCurrent(l, el)) return;
      const next = acceptSuggestion(el.value, l, entry);
      replaceRange(l.anchor[0], l.anchor[1], next.text.slice(l.anchor[0], next.caret));
    },
    [completer, replaceRange, listIsCurrent],
  );

  // --- caret tracking --------------------------------------------------------
  const syncCaret = useCallback(
    (trim: boolean) => {
      const el = field.current;
      if (!el) return;
      let { selectionStart: s, selectionEnd: e } = el;
      if (trim && e > s) {
        const t = trimSelectionEnd(el.value, s, e);
        if (t !== e) {
          el.setSelectionRange(s, t, el.selectionDirection);
          e = t;
        }
      }
      remembered.current = s;
      dictationAt.current = s;
      setCaretLine(caretLineOf(el.value, s));
      setSelectedWord(selectedWordOf(el.value, s, e));
      const ai = latest.current.seams?.ai;
      if (ai?.caretMoved) ai.caretMoved(s, e);
      else ai?.dismiss();
      if (!listRef.current) evaluateCompletion();
    },
    [evaluateCompletion],
  );

  // --- word menu -------------------------------------------------------------
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [lookUp, setLookUp] = useState<MenuState | null>(null);
  const menuEl = useRef<HTMLDivElement>(null);
  const openMenu = useCallback((offset: number, left: number, top: number) => {
    const el = field.current;
    if (!el) return;
    const w = menuWord(el.value, offset);
    if (!w) return;
    const items = latest.current.seams?.renderLookUp ? 1 : 0;
    const p = menuPlacement(left, top, window.innerWidth, window.innerHeight, { items: Math.max(items, 1) });
    setMenu({ ...w, ...p });
  }, []);
  useLayoutEffect(() => {
    if (!menu || !menuEl.current) return;
    const r = menuEl.current.getBoundingClientRect();
    const p = menuPlacement(menu.left, menu.top, window.innerWidth, window.innerHeight, { width: r.width, height: r.height });
    if (p.left !== menu.left || p.top !== menu.top) setMenu({ ...menu, ...p });
  }, [menu]);
  useEffect(() => {
    if (!menu) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        setMenu(null);
        field.current?.focus();
      }
    };
    const onPointer = (e: PointerEvent) => {
      if (!menuEl.current?.contains(e.target as Node)) setMenu(null);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPointer, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPointer, true);
    };
  }, [menu]);

  // --- keys -----------------------------------------------------------------
  const escapedLast = useRef(false);
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    remembered.current = el.selectionStart;
    dictationAt.current = el.selectionStart;
    if (e.key === 'Shift') shiftDown.current = true;
    const ai = seams?.ai;
    const keySettings: KeySettings = {
      indentStyle: settings.indentStyle,
      tabWidth: settings.tabWidth,
      preserveIndentOnNewLine: settings.preserveIndentOnNewLine,
      inlineSuggestions: settings.inlineSuggestions,
    };
    // A list left over from text that has changed since is no list: the key does what it would without one.
    const openList = list && listIsCurrent(list, el) ? list : null;
    if (list && !openList) {
      setList(null);
      completer.cancel();
    }
    const tabLeaves = escapedLast.current;
    escapedLast.current = false;
    const action = keyAction(
      { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey },
      {
        tabLeaves,
        text: el.value,
        selStart: el.selectionStart,
        selEnd: el.selectionEnd,
        list: openList ? { mode: openList.mode, count: openList.items.length, index: openList.index } : null,
        ai: ai ? ai.state() : null,
        settings: keySettings,
      },
    );
    // Escape with nothing open to close arms the way out for the next Tab.
    if (action.kind === 'default' && e.key === 'Escape') escapedLast.current = true;
    switch (action.kind) {
      case 'default':
        return;
      case 'word-menu': {
        e.preventDefault();
        const caret = caretInOverlay(linesEl.current, el.value, el.selectionStart);
        const r = el.getBoundingClientRect();
        const lh = lineHeightOf(el);
        openMenu(el.selectionStart, r.left + el.clientLeft + (caret?.left ?? 0) - el.scrollLeft, r.top + el.clientTop + (caret?.top ?? 0) - el.scrollTop + lh);
        return;
      }
      case 'list-move':
        e.preventDefault();
        if (openList) setList({ ...openList, index: action.index });
        return;
      case 'list-accept':
        e.preventDefault();
        if (openList) accept(openList.items[openList.index]!);
        return;
      case 'list-close':
        e.preventDefault();
        setList(null);
        completer.cancel();
        return;
      case 'ai-dismiss':
        if (!action.passOn) e.preventDefault();
        ai?.dismiss();
        return;
      case 'ai-accept':
        e.preventDefault();
        ai?.accept(action.index);
        return;
      case 'ai-move':
        e.preventDefault();
        ai?.move(action.delta);
        return;
      case 'ai-swallow':
        e.preventDefault();
        return;
      case 'ai-open':
        e.preventDefault();
        ai?.open(el.selectionStart);
        return;
      case 'edit': {
        e.preventDefault();
        const s = el.selectionStart;
        replaceRange(s, el.selectionEnd, action.text.slice(s, action.caret));
        return;
      }
    }
  };
  const onKeyUp = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Shift') {
      shiftDown.current = false;
      syncCaret(true);
      return;
    }
    const el = e.currentTarget;
    if (CARET_KEYS.has(e.key) && el.selectionStart === el.selectionEnd) syncCaret(false);
  };

  const typed = (text: string, caret: number) => {
    onChange(text);
    remembered.current = caret;
    dictationAt.current = caret;
    setCaretLine(caretLineOf(text, caret));
    setSelectedWord(null);
    seams?.ai?.userTyped();
    // At once rather than on the next frame: a key typed before that frame must meet the list of the text it changes.
    evaluateCompletion();
  };
  const onInput = (e: ChangeEvent<HTMLTextAreaElement>) => typed(e.target.value, e.target.selectionStart);

  // --- geometry: the overlay's width follows the field's, its scroll follows the field's ---------
  const [contentWidth, setContentWidth] = useState<number | null>(null);
  // Decorations are drawn for the lines in view and a margin around them: a
  // long lyric keeps its plain lines cheap, and an answer from the service
  // repaints a screenful rather than the whole text.
  const measureView = useRef(0);
  const updateView = useCallback(() => {
    const el = field.current;
    const lines = linesEl.current;
    if (!el || !lines || lines.children.length === 0) return;
    const firstAt = (y: number) => {
      let lo = 0;
      let hi = lines.children.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if ((lines.children[mid] as HTMLElement).offsetTop <= y) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    };
    const first = Math.max(0, firstAt(el.scrollTop) - VIEW_MARGIN_LINES);
    const last = firstAt(el.scrollTop + el.clientHeight) + VIEW_MARGIN_LINES;
    setInView((v) => (v[0] === first && v[1] === last ? v : [first, last]));
  }, []);
  const syncScroll = useCallback(() => {
    const el = field.current;
    if (el && scroller.current) scroller.current.style.transform = `translate(${-el.scrollLeft}px, ${-el.scrollTop}px)`;
    cancelAnimationFrame(measureView.current);
    measureView.current = requestAnimationFrame(updateView);
  }, [updateView]);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    const measure = () => setContentWidth(el.clientWidth);
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const typewriterAt = useRef<{ value: string; caret: number }>({ value: '', caret: -1 });
  // The current line band, typewriter scrolling and the scroll position follow every change of text or caret.
  useLayoutEffect(() => {
    const el = field.current;
    if (el && document.activeElement === el && el.clientWidth !== contentWidth) setContentWidth(el.clientWidth);
    if (!el || caretLine === null) {
      setCaretTop(null);
      syncScroll();
      return;
    }
    const caret = caretInOverlay(linesEl.current, value, Math.min(el.selectionStart, value.length));
    setCaretTop(caret ? caret.top : null);
    // Only a change of the text or the caret recentres; an answer from the service leaves the writer's scrolling alone.
    const moved = typewriterAt.current.value !== value || typewriterAt.current.caret !== el.selectionStart;
    typewriterAt.current = { value, caret: el.selectionStart };
    if (settings.typewriterMode && caret && moved) el.scrollTop = Math.max(0, caret.top + lineHeightOf(el) / 2 - el.clientHeight / 2);
    syncScroll();
  });

  // --- the remembered caret and the workspace's insertions -----------------------------
  useImperativeHandle(
    apiRef,
    (): LyricsFieldApi => ({
      rememberedCaret: () => remembered.current,
      setLyrics: (text) => latest.current.onChange(text),
      insertAtCaret: (text, source = 'text') => {
        const el = field.current;
        if (!el) return;
        const focused = document.activeElement === el;
        const s = focused ? el.selectionStart : (remembered.current ?? el.value.length);
        const e = focused ? el.selectionEnd : s;
        const dictation = latest.current.seams?.insertTranscript;
        if (source === 'transcript' && dictation) {
          const next = dictation(el.value, s, e, text);
          pendingCaret.current = next.caret;
          remembered.current = next.caret;
          latest.current.onChange(next.text);
          return;
        }
        const before = s > 0 ? el.value[s - 1] : '\n';
        const insert = (before === '\n' || before === ' ' ? '' : ' ') + text;
        replaceRange(s, e, insert);
        remembered.current = s + insert.length;
      },
    }),
    [replaceRange],
  );

  useImperativeHandle(
    dictationRef,
    (): DictationFieldApi => ({
      value: () => field.current?.value ?? '',
      cursor: () => dictationAt.current,
      apply: (text, caret) => {
        dictationAt.current = caret;
        remembered.current = caret;
        if (field.current && text === field.current.value) return;
        // A word list opened for the text before the words landed no longer belongs to it.
        setList(null);
        completer.cancel();
        pendingCaret.current = caret;
        // Back to writing where the words landed, as if they had been typed.
        pendingFocus.current = true;
        latest.current.onChange(text);
      },
      caretBox: (offset) => {
        const el = field.current;
        if (!el) return null;
        const c = caretInOverlay(linesEl.current, el.value, Math.min(Math.max(0, offset), el.value.length));
        if (!c) return null;
        return { left: el.offsetLeft + c.left - el.scrollLeft, top: el.offsetTop + c.top - el.scrollTop, height: lineHeightOf(el) };
      },
      resetCursor: () => {
        dictationAt.current = -1;
      },
    }),
    [],
  );

  // --- inline suggestions: the seam reads and writes the field through this ----------
  const aiSeam = seams?.ai;
  useEffect(() => {
    if (!aiSeam?.attach) return;
    aiSeam.attach({
      value: () => field.current?.value ?? '',
      selection: () => (field.current ? [field.current.selectionStart, field.current.selectionEnd] : [0, 0]),
      apply: (text, caret) => {
        pendingCaret.current = caret;
        remembered.current = caret;
        dictationAt.current = caret;
        pendingFocus.current = true;
        latest.current.onChange(text);
      },
      cursorContext: (caret) => cursorContext(field.current?.value ?? '', caret),
      listOpen: () => listRef.current !== null,
      caretBox: (offset) => {
        const el = field.current;
        if (!el) return null;
        const c = caretInOverlay(linesEl.current, el.value, Math.min(Math.max(0, offset), el.value.length));
        if (!c) return null;
        return { left: el.offsetLeft + c.left - el.scrollLeft, top: el.offsetTop + c.top - el.scrollTop, height: lineHeightOf(el) };
      },
    });
    return () => aiSeam.attach?.(null);
  }, [aiSeam]);

  // --- drag and drop ------------------------------------------------------------
  const [dropTarget, setDropTarget] = useState(false);
  const carriesFiles = (types: readonly string[]) => types.includes('Files');

  const gutterWidth = (settings.showLineNumbers ? GUTTER_NUMBERS : 0) + (settings.showLineSyllables ? GUTTER_SYLLABLES : 0);
  const metrics = {
    '--lyrics-pad-left': gutterWidth > 0 ? `${gutterWidth + GUTTER_GAP}px` : undefined,
    '--lyrics-gutter-width': `${gutterWidth}px`,
    '--lyrics-syllables-left': `${settings.showLineNumbers ? GUTTER_NUMBERS : 0}px`,
  } as CSSProperties;

  const classes = ['lyrics-field', settings.wordWrap ? 'wrap' : 'nowrap', decorating ? 'decorated' : '', dropTarget ? 'drop-target' : ''].filter(Boolean).join(' ');
  const showNumbers = settings.showLineNumbers;
  const showSyllables = settings.showLineSyllables;

  return (
    <div
      ref={box}
      className={classes}
      style={metrics}
      onDragOver={(e) => {
        if (!seams?.onDropFiles || !carriesFiles([...e.dataTransfer.types])) return;
        e.preventDefault();
        setDropTarget(true);
      }}
      onDragLeave={() => setDropTarget(false)}
      onDrop={(e) => {
        setDropTarget(false);
        if (!seams?.onDropFiles || !carriesFiles([...e.dataTransfer.types])) return;
        e.preventDefault();
        seams.onDropFiles();
      }}
    >
      <div className="lyrics-overlay" aria-hidden="true">
        <div ref={scroller} className="lyrics-overlay-scroll">
          {gutterWidth > 0 && <div className="line-number-gutter" />}
          {settings.currentLineHighlight && caretTop !== null && <div className="current-line-highlight" data-testid="editor.current-line" style={{ top: caretTop }} />}
          <div ref={linesEl} className="lyrics-overlay-lines lyrics-text-metrics" style={contentWidth !== null ? { width: contentWidth } : undefined}>
            {analysis.lines.map((l, i) => {
              // Lines past the view and its margin are drawn as bare text: their gutter cells would be
              // thousands of positioned boxes to lay out after a large paste, and nobody sees them.
              const near = i >= inView[0] && i <= inView[1];
              const parts = near ? perLine[i]! : NO_PARTS;
              return (
              <LineView
                key={i}
                text={l.text}
                parts={parts}
                partsKey={parts.key}
                number={i + 1}
                active={i === caretLine}
                tag={l.isSectionHeader ? (headerTags.get(i) ?? null) : null}
                syllables={analysis.lineSyllables[i]!}
                showNumbers={near && showNumbers}
                showSyllables={near && showSyllables}
              />
              );
            })}
          </div>
        </div>
      </div>
      <textarea
        ref={setField}
        className="lyrics-textarea lyrics-text-metrics"
        data-testid="editor.lyrics"
        aria-label="Lyrics editor"
        placeholder={placeholder}
        value={value}
        disabled={disabled}
        wrap={settings.wordWrap ? 'soft' : 'off'}
        spellCheck={settings.spellCheck}
        lang={settings.spellCheckLanguage}
        autoCapitalize={settings.autoCapitalize ? 'sentences' : 'off'}
        aria-autocomplete="list"
        aria-controls={list ? 'lyrics-suggestions' : undefined}
        aria-activedescendant={list ? `autocomplete-option-${list.index}` : undefined}
        onChange={onInput}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onSelect={() => syncCaret(!pointerDown.current && !shiftDown.current)}
        onMouseDown={() => (pointerDown.current = true)}
        onMouseUp={() => {
          pointerDown.current = false;
          // The release comes before the selection settles in some engines; read it on the next turn.
          setTimeout(() => syncCaret(true), 0);
        }}
        onScroll={syncScroll}
        onFocus={onFocus}
        onBlur={() => {
          shiftDown.current = false;
          pointerDown.current = false;
        }}
        onContextMenu={(e) => {
          const el = e.currentTarget;
          e.preventDefault();
          openMenu(el.selectionStart, e.clientX, e.clientY);
        }}
      />
      {aiSeam?.render?.()}
      {list && (
        <ul
          id="lyrics-suggestions"
          className="autocomplete-dropdown"
          data-testid="editor.suggestions"
          role="listbox"
          aria-label="Word suggestions"
          style={{ left: list.left, top: list.top, maxHeight: list.height, width: LIST_WIDTH }}
        >
          {list.items.map((item, i) => (
            <li
              key={item}
              id={`autocomplete-option-${i}`}
              role="option"
              aria-selected={i === list.index}
              className={i === list.index ? 'autocomplete-item highlighted' : 'autocomplete-item'}
              style={{ height: LIST_ITEM_HEIGHT }}
              ref={i === list.index ? (li) => li?.scrollIntoView?.({ block: 'nearest' }) : undefined}
              onMouseDown={(e) => {
                // The focus stays in the field.
                e.preventDefault();
                accept(item);
              }}
            >
              {item}
            </li>
          ))}
        </ul>
      )}
      {children}
      {menu && (
        <div
          ref={menuEl}
          className="context-menu"
          data-testid="editor.word-menu"
          role="menu"
          aria-label={`Word "${menu.word}"`}
          style={{ left: menu.left, top: menu.top }}
        >
          <p className="context-menu-word" role="presentation">
            “{menu.word}”
          </p>
          {seams?.renderLookUp && (
            <button
              type="button"
              role="menuitem"
              className="context-menu-item"
              autoFocus
              onClick={() => {
                setLookUp(menu);
                setMenu(null);
              }}
            >
              Look up "{menu.word}"
            </button>
          )}
        </div>
      )}
      {lookUp &&
        seams?.renderLookUp?.({
          word: lookUp.word,
          left: lookUp.left,
          top: lookUp.top,
          close: () => setLookUp(null),
          choose: (w) => {
            setLookUp(null);
            replaceRange(lookUp.range[0], lookUp.range[1], w);
          },
        })}
    </div>
  );
}
