// One rhyme result: the full row of the dictionary (copies on activation) and
// the compact row of the panel (inserts on activation).
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { copyText } from './clipboard';
import { Icon } from './icons';
import { buildRhymeRowVM } from './rowVM';
import type { RhymeResult } from './types';

export interface RowPrefs {
  showDefinitions: boolean;
  showSyllableCount: boolean;
  showConfidenceScores: boolean;
  showRhymeTypeLabels: boolean;
}

const TYPE_LABELS: Record<string, string> = { perfect: 'Perfect', near: 'Near', assonance: 'Assonance', 'sounds-like': 'Sounds Like' };
const COPIED_MS = 1500;
const SHAKE_MS = 600;

export interface ResultRowProps {
  result: RhymeResult;
  prefs: RowPrefs;
  variant: 'full' | 'compact';
  saved: boolean;
  onSave: () => void;
  /** Compact rows insert; full rows copy (and the panel may insert with Enter). */
  onInsert?: () => void;
  onAnnounce?: (text: string) => void;
  /** The dictionary's keys on a focused row (c, b, ArrowRight…); true when handled. */
  onRowKey?: (e: KeyboardEvent<HTMLElement>, row: RowHandle) => boolean;
}

export interface RowHandle {
  copy: () => void;
  expand: () => void;
}

export function TailWord({ word, tail }: { word: string; tail: { start: number } | null }) {
  if (!tail) return <>{word}</>;
  return (
    <>
      {word.slice(0, tail.start)}
      <mark className="rhyme-tail">{word.slice(tail.start)}</mark>
    </>
  );
}

export function ResultRow({ result, prefs, variant, saved, onSave, onInsert, onAnnounce, onRowKey }: ResultRowProps) {
  const vm = buildRhymeRowVM(result, { showDefinitions: prefs.showDefinitions && variant === 'full' });
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => clearTimeout(t)), []);
  const later = (ms: number, f: () => void) => timers.current.push(window.setTimeout(f, ms));

  const copy = () =>
    void copyText(result.word).then((ok) => {
      if (ok) {
        setCopied(true);
        later(COPIED_MS, () => setCopied(false));
        onAnnounce?.(`Copied ${result.word.trim()}`);
      } else {
        setCopyFailed(true);
        later(SHAKE_MS, () => setCopyFailed(false));
        onAnnounce?.(`Couldn't copy ${result.word.trim()}`);
      }
    });
  const handle: RowHandle = { copy, expand: () => vm.glossCut && setExpanded(true) };
  const activate = () => (variant === 'compact' ? onInsert?.() : copy());
  const label = vm.tail ? `Rhyme result ${result.word}, ${vm.tail.matched}-syllable match` : `Rhyme result ${result.word}`;

  return (
    <li
      className={`rhyme-row ${variant}${vm.obscure ? ' obscure' : ''}`}
      tabIndex={0}
      data-rhyme-row=""
      data-word={result.word}
      data-rhyme-type={result.rhymeType}
      aria-label={label}
      onClick={(e) => {
        if ((e.target as HTMLElement).closest('button')) return;
        activate();
      }}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (onRowKey?.(e, handle)) return;
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          activate();
        }
      }}
    >
      <div className="rhyme-row-main">
        <span className="rhyme-word">
          <TailWord word={vm.word} tail={vm.tail} />
        </span>
        {prefs.showSyllableCount && <span className="rhyme-badge">{vm.syllableLabel}</span>}
        {prefs.showSyllableCount && vm.tail && <span className="rhyme-badge match">{vm.tail.matched}-syl match</span>}
        {variant === 'full' && prefs.showRhymeTypeLabels && TYPE_LABELS[result.rhymeType] && (
          <span className={`rhyme-type ${result.rhymeType}`}>{TYPE_LABELS[result.rhymeType]}</span>
        )}
        <span className="rhyme-spacer" />
        {prefs.showConfidenceScores && <span className="rhyme-confidence">{vm.confidencePct}%</span>}
        {vm.glossCut && (
          <button type="button" className="row-button" aria-expanded={expanded} title={expanded ? 'Show less' : 'Show full definition'} aria-label={expanded ? 'Show less' : 'Show full definition'} onClick={() => setExpanded((x) => !x)}>
            <span className={expanded ? 'chev open' : 'chev'}>
              <Icon name="chevron" size={13} />
            </span>
          </button>
        )}
        {variant === 'full' && (
          <button
            type="button"
            className={`row-button${copied ? ' done' : ''}${copyFailed ? ' shake' : ''}`}
            title={copyFailed ? "Couldn't copy — try again" : copied ? 'Copied' : 'Copy'}
            aria-label={copyFailed ? "Couldn't copy — try again" : `Copy ${result.word}`}
            onClick={copy}
          >
            <Icon name={copied ? 'check' : 'copy'} size={13} />
          </button>
        )}
        <button
          type="button"
          className={`row-button save${saved ? ' done' : ''}`}
          aria-pressed={saved}
          aria-label={`Save ${result.word} to bank`}
          title={`Save "${result.word}" to your Word Bank`}
          onClick={onSave}
        >
          <Icon name="bookmark" filled={saved} size={13} />
        </button>
      </div>
      {variant === 'full' && prefs.showDefinitions && (vm.posLabel || vm.gloss) && (
        <div className="rhyme-row-gloss">
          {vm.posLabel && <em>{vm.posLabel}</em>}
          {vm.gloss && <span>{expanded ? vm.fullDefinition : vm.gloss}</span>}
        </div>
      )}
    </li>
  );
}
