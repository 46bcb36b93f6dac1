// The on-screen pieces of dictation: the mic button, the error line, the
// preview at the dictation cursor and the detector's debug overlay. They only
// draw what the controller holds.
import { useEffect, useState } from 'react';
import type { VadBoundary, VadDiagnostic } from './controller';
import { commandGlyph, type VoiceCommandRecord } from './voiceCommands';

const MicIcon = () => (
  <svg aria-hidden="true" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
    <rect x="9" y="2" width="6" height="12" rx="3" />
    <path d="M19 10v1a7 7 0 0 1-14 0v-1" />
    <line x1="12" y1="18" x2="12" y2="22" />
  </svg>
);
const StopIcon = () => (
  <svg aria-hidden="true" width="16" height="16" viewBox="0 0 24 24" fill="currentColor">
    <rect x="6" y="6" width="12" height="12" rx="2" />
  </svg>
);

export function MicButton({ active, starting = false, onClick }: { active: boolean; starting?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={active ? 'button editor-button editor-mic-btn recording' : 'button editor-button editor-mic-btn'}
      data-testid="editor.dictate"
      title={active ? 'Stop dictation' : 'Start real-time dictation with voice commands'}
      aria-pressed={active}
      aria-busy={starting || undefined}
      // The lyrics keep the focus, so the writer can go on typing while speaking.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      {active ? <StopIcon /> : <MicIcon />}
      <span className="editor-button-label">{active ? 'Stop' : 'Dictate'}</span>
    </button>
  );
}

/** The host's own texts when the chosen model file is not on disk. */
export function isMissingModelError(text: string): boolean {
  return text.startsWith('No whisper models found in') || text.startsWith('Model file not found:');
}

export function DictationError({ error, onOpenModels }: { error: string; onOpenModels?: () => void }) {
  return (
    <div className="dictation-error-line" role="alert" data-testid="editor.dictation-error">
      <p className="editor-transcription-error">{error}</p>
      {onOpenModels && isMissingModelError(error) && (
        <button type="button" className="dictation-error-action" data-testid="editor.dictation-models" onClick={onOpenModels}>
          Open speech models
        </button>
      )}
    </div>
  );
}

export interface CaretBox {
  left: number;
  top: number;
  height: number;
}

export function DictationPreview({ caret, partialText, lastCommands }: { caret: CaretBox | null; partialText: string; lastCommands: readonly VoiceCommandRecord[] }) {
  if (!caret || (partialText === '' && lastCommands.length === 0)) return null;
  const style = { left: caret.left, top: caret.top + caret.height + 4 };
  if (partialText !== '') {
    return (
      <div className="dictation-preview" style={style} data-testid="editor.dictation-preview">
        {partialText}
      </div>
    );
  }
  // Keyed by what was recognised, so the same flash for a new final restarts its animation.
  const key = lastCommands.map((c) => `${c.startIndex}:${c.trigger}`).join('|');
  return (
    <div key={key} className="dictation-preview dictation-preview--flash" style={style} data-testid="editor.dictation-preview">
      {lastCommands.map((c) => (
        <span key={`${c.startIndex}:${c.trigger}`} className="dictation-preview__glyph">
          {commandGlyph(c)}
        </span>
      ))}
    </div>
  );
}

const STATE_LABELS: Record<string, string> = { idle: 'idle', speaking_maybe: 'maybe', speaking: 'speaking', trailing_silence: 'trailing' };
const BOUNDARY_MARKS: Record<string, string> = { speech_start: '▶', speech_end: '■' };

export function VadDebugOverlay({ diagnostic, boundaries }: { diagnostic: VadDiagnostic | null; boundaries: readonly VadBoundary[] }) {
  const p = diagnostic ? Math.min(100, Math.max(0, diagnostic.pSpeech * 100)) : 0;
  const speaking = diagnostic?.state === 'speaking' || diagnostic?.state === 'speaking_maybe';
  return (
    <div className="vad-overlay" aria-hidden="true" data-testid="editor.vad-overlay">
      <div className="vad-overlay-row">
        <span className="vad-overlay-label">P(speech)</span>
        <span className="vad-overlay-bar-track">
          <span className={speaking ? 'vad-overlay-bar vad-overlay-bar--active' : 'vad-overlay-bar'} style={{ width: `${p}%` }} />
        </span>
        <span className="vad-overlay-value">{diagnostic ? diagnostic.pSpeech.toFixed(2) : '—'}</span>
        <span className="vad-overlay-state" data-state={diagnostic?.state ?? 'idle'}>
          {diagnostic ? (STATE_LABELS[diagnostic.state] ?? diagnostic.state) : '—'}
        </span>
      </div>
      <div className="vad-overlay-row vad-overlay-history">
        <span className="vad-overlay-label">boundaries</span>
        {boundaries.length === 0 ? (
          <span className="vad-overlay-placeholder">(none yet)</span>
        ) : (
          boundaries.map((b, i) => (
            <span
              key={`${b.timestamp}:${i}`}
              className={`vad-overlay-boundary vad-overlay-boundary--${b.type}`}
              title={`${b.type} @ ${new Date(b.timestamp).toLocaleTimeString()}`}
            >
              {BOUNDARY_MARKS[b.type] ?? '·'}
            </span>
          ))
        )}
      </div>
    </div>
  );
}

/** While on, re-renders on the next frame after anything in the window scrolls, so the preview follows its caret. */
export function useScrollTick(on: boolean): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!on) return;
    let frame = 0;
    const onScroll = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setTick((n) => n + 1));
    };
    // Scroll events do not bubble; the capture phase sees the text area's too.
    window.addEventListener('scroll', onScroll, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [on]);
}
