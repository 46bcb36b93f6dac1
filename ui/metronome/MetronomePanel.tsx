// The metronome as the writer sees it: tempo, tap, meter, sound and feel, with
// a beat display that lights when a click is heard. One engine and one sink
// live as long as the panel; settings changes are pushed into the running
// engine rather than restarting it, so the click never stutters on an edit.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { usePreferences } from '../settings/PreferencesProvider';
import { MetronomeEngine, type ConfigUpdate } from './engine';
import {
  COUNT_IN_OPTIONS,
  MAX_BPM,
  MIN_BPM,
  SOUNDS,
  SUBDIVISION_MODES,
  TIME_SIGNATURES,
  clampBpm,
  defaultAccentPattern,
  fittedAccentPattern,
  metronomePrefsToSettings,
  repairSettings,
  settingsToConfig,
  soundById,
  tempoMarking,
  type EngineState,
  type MetronomeSettings,
  type SoundId,
  type SubdivisionMode,
  type TickEvent,
} from './model';
import { TapTempo } from './tapTempo';
import { WebAudioSink } from './webAudioSink';
import { workerTimer } from './workerTimer';
import './MetronomePanel.css';

export interface MetronomePanelProps {
  /** The song's stored settings; absent for a song that has none yet. Fields that break the rules are replaced. */
  settings?: unknown;
  /** Every change, merged into the latest settings. Without it changes live only in the panel. */
  onChange?: (settings: MetronomeSettings) => void;
  isRecording?: boolean;
  onCountInComplete?: () => void;
  /** Collapsed at first, to a single header row. */
  compact?: boolean;
  /** A new non-empty key starts the click once (with the auto-start preference on). */
  autoStartKey?: string;
}

const SUBDIVISION_LABELS: Record<SubdivisionMode, string> = { quarter: 'Quarter', eighth: 'Eighth', sixteenth: 'Sixteenth', triplet: 'Triplet' };
const COUNT_IN_LABELS = ['Off', '1 Bar', '2 Bars'];
const FLASH_MS = 120;
/** How long a stopped metronome keeps its audio output open, past the fade of the last click. */
const IDLE_SUSPEND_MS = 1000;
const VIBRATE_MS = 20;

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

export default function MetronomePanel({ settings: given, onChange, isRecording = false, onCountInComplete, compact = false, autoStartKey = '' }: MetronomePanelProps) {
  const { preferences } = usePreferences();
  const prefs = preferences.metronome;
  const prefsRef = useLatest(prefs);

  const adopt = useCallback(
    (value: unknown): MetronomeSettings => {
      const seed = metronomePrefsToSettings(prefsRef.current);
      if (value === undefined || value === null) return seed;
      const { settings, replaced } = repairSettings(value, seed);
      if (replaced.length) console.warn('[Metronome] stored settings broke the rules; using defaults for:', replaced.join(', '));
      return settings;
    },
    [prefsRef],
  );

  const [settings, setSettings] = useState<MetronomeSettings>(() => adopt(given));
  const lastGiven = useRef(given);
  const latest = useRef(settings);
  const [expanded, setExpanded] = useState(!compact);
  const [runState, setRunState] = useState<EngineState>('stopped');
  const [activeBeat, setActiveBeat] = useState<number | null>(null);
  const [countingIn, setCountingIn] = useState(false);
  const [countDisplay, setCountDisplay] = useState<number | null>(null);
  const [flashLit, setFlashLit] = useState(false);
  const [tempoText, setTempoText] = useState<string | null>(null);

  const engineRef = useRef<MetronomeEngine | null>(null);
  const sinkRef = useRef<WebAudioSink | null>(null);
  const dotTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  /** Starts waiting for the audio context; the idle suspension must not undo their resume. */
  const starting = useRef(0);
  const onCountInRef = useLatest(onCountInComplete);
  const onChangeRef = useLatest(onChange);

  /** What the engine plays: the settings, silenced while recording when the writer asked for that. */
  const pushToEngine = useCallback(
    (s: MetronomeSettings, recording: boolean) => {
      const config: ConfigUpdate = settingsToConfig(s);
      if (recording && !s.audibleDuringRecording) config.volume = 0;
      engineRef.current?.updateConfig(config);
    },
    [],
  );
  const recordingRef = useLatest(isRecording);

  // One sink and one engine per panel.
  useEffect(() => {
    const sink = new WebAudioSink();
    const engine = new MetronomeEngine({}, workerTimer());
    sinkRef.current = sink;
    engineRef.current = engine;
    engine.setAudioSink(sink);
    pushToEngine(latest.current, recordingRef.current);
    engine.setOnStateChange((s) => {
      setRunState(s);
      clearTimeout(idleTimer.current);
      if (s === 'stopped') {
        clearTimeout(dotTimer.current);
        setActiveBeat(null);
        setCountingIn(false);
        setCountDisplay(null);
        // A stopped click track should not keep the sound device busy for as long as the song is open.
        idleTimer.current = setTimeout(() => {
          if (engine.getState() === 'stopped' && starting.current === 0) void sink.suspend();
        }, IDLE_SUSPEND_MS);
      }
    });
    engine.setOnCountInComplete(() => {
      setCountingIn(false);
      setCountDisplay(null);
      onCountInRef.current?.();
    });
    engine.setVisualCallback((tick: TickEvent) => {
      const p = prefsRef.current;
      setActiveBeat(tick.beatIndex);
      setCountingIn(tick.isCountIn);
      setCountDisplay(tick.isCountIn ? tick.beatIndex + 1 : null);
      clearTimeout(dotTimer.current);
      dotTimer.current = setTimeout(() => setActiveBeat(null), Math.min(200, (engine.getSecondsPerBeat() * 1000) / 2));
      if (p.flashScreenOnBeat) {
        setFlashLit(true);
        clearTimeout(flashTimer.current);
        flashTimer.current = setTimeout(() => setFlashLit(false), FLASH_MS);
      }
      if (p.hapticFeedback && (!p.hapticOnAccentOnly || tick.accentLevel === 2) && typeof navigator.vibrate === 'function') {
        navigator.vibrate(VIBRATE_MS);
      }
    });
    // Samples that fail to load are played synthesised; nothing to tell the writer.
    sink.loadSamples('/sounds').catch(() => {});
    return () => {
      engine.dispose();
      clearTimeout(idleTimer.current);
      clearTimeout(dotTimer.current);
      clearTimeout(flashTimer.current);
      sink.close().catch((e) => console.error('[Metronome] could not close the audio output', e));
      engineRef.current = null;
      sinkRef.current = null;
    };
  }, [pushToEngine, onCountInRef, prefsRef, recordingRef]);

  // A new value from the host (another song, a synced change) replaces the panel's.
  useEffect(() => {
    if (lastGiven.current === given) return;
    lastGiven.current = given;
    const next = adopt(given);
    latest.current = next;
    setSettings(next);
    setTempoText(null);
    pushToEngine(next, recordingRef.current);
  }, [given, adopt, pushToEngine, recordingRef]);

  useEffect(() => pushToEngine(latest.current, isRecording), [isRecording, pushToEngine]);

  const change = useCallback(
    (partial: Partial<MetronomeSettings>) => {
      const next = { ...latest.current, ...partial };
      latest.current = next;
      setSettings(next);
      pushToEngine(next, recordingRef.current);
      // The host hands this very value back; it is not news to adopt.
      lastGiven.current = next;
      onChangeRef.current?.(next);
    },
    [pushToEngine, recordingRef, onChangeRef],
  );

  const start = useCallback(async () => {
    const sink = sinkRef.current;
    const engine = engineRef.current;
    if (!sink || !engine) return;
    starting.current++;
    clearTimeout(idleTimer.current);
    try {
      await sink.ensureContext();
      if (engineRef.current === engine) engine.start();
    } finally {
      starting.current--;
    }
  }, []);
  const toggleRun = () => {
    const engine = engineRef.current;
    if (!engine) return;
    if (engine.getState() !== 'stopped') engine.stop();
    else start().catch((e) => console.error('[Metronome] could not start', e));
  };

  // Switching the metronome off also silences it: a hidden start button must not leave a click running.
  const setEnabled = (enabled: boolean) => {
    if (!enabled) engineRef.current?.stop();
    change({ enabled });
  };

  const nudge = (direction: number, amount: number = prefsRef.current.bpmNudgeStep) => change({ bpm: clampBpm(latest.current.bpm + direction * amount) });

  // The estimator starts afresh when the number of taps it needs changes.
  const tapper = useMemo(() => new TapTempo({ minTaps: prefs.tapTempoTouchCount }), [prefs.tapTempoTouchCount]);
  const tap = (at: number) => {
    const bpm = tapper.tap(at);
    if (bpm !== undefined) change({ bpm });
  };

  // Wheel over the tempo: scrolling up raises it. The page must not scroll meanwhile, which needs a non-passive listener.
  const displayRef = useRef<HTMLDivElement>(null);
  const wheelHandler = useLatest((e: WheelEvent) => {
    e.preventDefault();
    if (e.deltaY === 0) return;
    const p = prefsRef.current;
    nudge(-Math.sign(e.deltaY), Math.max(1, Math.round(p.bpmNudgeStep * p.bpmScrollSensitivity)));
  });
  const displayShown = expanded && settings.enabled;
  useEffect(() => {
    const node = displayRef.current;
    if (!node) return;
    const onWheel = (e: WheelEvent) => wheelHandler.current(e);
    node.addEventListener('wheel', onWheel, { passive: false });
    return () => node.removeEventListener('wheel', onWheel);
  }, [displayShown, wheelHandler]);

  // Typing a tempo: digits only, at most three; anything not a tempo in range is discarded.
  const commitTempo = () => {
    if (tempoText === null) return;
    const text = tempoText;
    setTempoText(null);
    if (!/^\d+$/.test(text)) return;
    const bpm = Number.parseInt(text, 10);
    if (bpm >= MIN_BPM && bpm <= MAX_BPM) change({ bpm });
  };

  // Background: without the preference, hiding the window stops the click.
  const continueRef = useLatest(prefs.continueInBackground);
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden' && !continueRef.current) engineRef.current?.stop();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [continueRef]);

  // Auto-start: once per new key, and only when the audio context is allowed to run.
  const lastKey = useRef('');
  useEffect(() => {
    if (!autoStartKey) {
      lastKey.current = '';
      return;
    }
    if (autoStartKey === lastKey.current) return;
    lastKey.current = autoStartKey;
    if (!prefsRef.current.autoStartWithSong) return;
    const engine = engineRef.current;
    const sink = sinkRef.current;
    if (!engine || !sink || engine.getState() !== 'stopped') return;
    starting.current++;
    clearTimeout(idleTimer.current);
    sink
      .ensureContext()
      .then((ctx) => {
        if (ctx.state === 'running' && engineRef.current === engine && engine.getState() === 'stopped') engine.start();
      })
      .catch(() => {})
      .finally(() => starting.current--);
  }, [autoStartKey, prefsRef]);

  // Panel-wide keys, kept off text fields and lists so typing and choosing are never hijacked.
  const onPanelKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (e.ctrlKey || e.metaKey || e.altKey || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName)) return;
    if (!settings.enabled || !expanded) return;
    if (e.key === 't' || e.key === 'T') tap(e.timeStamp);
    else if (e.key === '+' || e.key === '=') nudge(1);
    else if (e.key === '-' || e.key === '_') nudge(-1);
    else return;
    e.preventDefault();
  };

  const running = runState !== 'stopped';
  const step = prefs.bpmNudgeStep;
  const meter = `${settings.timeSignatureBeats}/${settings.timeSignatureUnit}`;
  const sound = soundById(settings.soundId);
  // What the engine plays, which is not always the stored pattern.
  const pattern = fittedAccentPattern(settings.accentPattern, settings.timeSignatureBeats);
  const volumePct = Math.round(settings.volume * 100);
  const swingPct = Math.round(settings.swingPercent);
  const inTable = TIME_SIGNATURES.some((t) => t.key === meter);

  const group = (label: string, id: string, control: ReactNode) => (
    <label className="metronome-group" htmlFor={id}>
      <span>{label}</span>
      {control}
    </label>
  );

  return (
    <div className={expanded ? 'metronome-panel' : 'metronome-panel compact'} onKeyDown={onPanelKey} data-testid="metronome.panel">
      {prefs.flashScreenOnBeat && (
        <div
          aria-hidden="true"
          className={flashLit ? 'flash-overlay flash-overlay-active' : 'flash-overlay'}
          style={{ backgroundColor: prefs.flashColor }}
        />
      )}
      <div className="metronome-header">
        <button
          type="button"
          className={settings.enabled ? 'metronome-toggle on' : 'metronome-toggle off'}
          title={settings.enabled ? 'Disable metronome' : 'Enable metronome'}
          aria-pressed={settings.enabled}
          data-testid="metronome.toggle"
          onClick={() => setEnabled(!settings.enabled)}
        >
          <span className="metronome-toggle-knob" aria-hidden="true" />
          <span className="visually-hidden">{settings.enabled ? 'Disable metronome' : 'Enable metronome'}</span>
        </button>
        <span className="metronome-label">Metronome</span>
        {!expanded && settings.enabled && (
          <span className="metronome-summary" data-testid="metronome.summary">
            <span className="bpm-value">{settings.bpm}</span> BPM · {meter} · {sound.label}
          </span>
        )}
        <span className="metronome-header-spacer" />
        {settings.enabled && (
          <button
            type="button"
            className={running ? 'metronome-play-btn playing' : 'metronome-play-btn'}
            title={running ? 'Stop' : 'Start'}
            aria-label={running ? 'Stop' : 'Start'}
            data-testid="metronome.play"
            onClick={toggleRun}
          >
            <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
              {running ? <rect x="6" y="6" width="12" height="12" rx="1.5" fill="currentColor" /> : <path d="M8 5.5v13l10.5-6.5z" fill="currentColor" />}
            </svg>
          </button>
        )}
        <button
          type="button"
          className="metronome-expand-btn"
          title={expanded ? 'Collapse' : 'Expand'}
          aria-label={expanded ? 'Collapse' : 'Expand'}
          aria-expanded={expanded}
          data-testid="metronome.expand"
          onClick={() => setExpanded((x) => !x)}
        >
          <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
            <path d={expanded ? 'M6 15l6-6 6 6' : 'M6 9l6 6 6-6'} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </button>
      </div>

      {expanded && settings.enabled && (
        <div className="metronome-body">
          {prefs.visualBeatIndicator && (
            <div className="beat-indicator" aria-hidden="true">
              {pattern.map((level, i) => (
                <span
                  key={i}
                  className={[
                    'beat-dot',
                    i === 0 ? 'downbeat' : '',
                    activeBeat === i ? (countingIn ? 'count-in-active' : 'active') : '',
                    level === 2 ? 'accented' : '',
                    level === 0 ? 'muted' : '',
                  ]
                    .filter(Boolean)
                    .join(' ')}
                />
              ))}
            </div>
          )}
          {countingIn && countDisplay !== null && (
            <div className="count-in-display" aria-live="off">
              {countDisplay}
            </div>
          )}
          <div className="bpm-control">
            <button type="button" className="bpm-step-btn" title={`Decrease BPM (-${step})`} aria-label={`Decrease BPM (-${step})`} aria-keyshortcuts="-" onClick={() => nudge(-1)}>
              −
            </button>
            <div className="bpm-display" title="Scroll to nudge BPM" ref={displayRef}>
              {tempoText === null ? (
                <button
                  type="button"
                  className="bpm-edit-button"
                  aria-label={`Tempo ${settings.bpm} BPM. Activate to type an exact value.`}
                  aria-keyshortcuts="ArrowUp ArrowDown"
                  onClick={() => setTempoText(String(settings.bpm))}
                  onKeyDown={(e) => {
                    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
                    e.preventDefault();
                    nudge(e.key === 'ArrowUp' ? 1 : -1);
                  }}
                >
                  {settings.bpm}
                </button>
              ) : (
                <input
                  className="bpm-input"
                  aria-label="Tempo in BPM"
                  inputMode="numeric"
                  maxLength={3}
                  autoFocus
                  value={tempoText}
                  onFocus={(e) => e.currentTarget.select()}
                  onChange={(e) => setTempoText(e.target.value.replace(/\D/g, '').slice(0, 3))}
                  onBlur={commitTempo}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') commitTempo();
                    else if (e.key === 'Escape') {
                      // Escape leaves the tempo as it was.
                      e.stopPropagation();
                      setTempoText(null);
                    }
                  }}
                />
              )}
              <span className="bpm-unit">BPM</span>
              <span className="bpm-marking">{tempoMarking(settings.bpm)}</span>
            </div>
            <button type="button" className="bpm-step-btn" title={`Increase BPM (+${step})`} aria-label={`Increase BPM (+${step})`} aria-keyshortcuts="+" onClick={() => nudge(1)}>
              +
            </button>
            <button type="button" className="tap-tempo-btn" title="Tap tempo" aria-keyshortcuts="T" onClick={(e) => tap(e.timeStamp)}>
              TAP
            </button>
          </div>

          <div className="metronome-controls">
            {group(
              'Time Signature',
              'metronome-meter',
              <select
                id="metronome-meter"
                value={meter}
                onChange={(e) => {
                  const entry = TIME_SIGNATURES.find((t) => t.key === e.target.value);
                  if (entry) change({ timeSignatureBeats: entry.beats, timeSignatureUnit: entry.unit, accentPattern: defaultAccentPattern(entry.beats, entry.unit) });
                }}
              >
                {!inTable && <option value={meter}>{meter}</option>}
                {TIME_SIGNATURES.map((t) => (
                  <option key={t.key} value={t.key}>
                    {t.key}
                  </option>
                ))}
              </select>,
            )}
            {group(
              'Sound',
              'metronome-sound',
              <select id="metronome-sound" value={settings.soundId} onChange={(e) => change({ soundId: e.target.value as SoundId })}>
                {SOUNDS.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.label}
                  </option>
                ))}
              </select>,
            )}
            {group(
              'Subdivision',
              'metronome-subdivision',
              <select id="metronome-subdivision" value={settings.subdivisionMode} onChange={(e) => change({ subdivisionMode: e.target.value as SubdivisionMode })}>
                {SUBDIVISION_MODES.map((m) => (
                  <option key={m} value={m}>
                    {SUBDIVISION_LABELS[m]}
                  </option>
                ))}
              </select>,
            )}
            {group(
              'Count-in',
              'metronome-count-in',
              <select id="metronome-count-in" value={settings.countInBars} onChange={(e) => change({ countInBars: Number(e.target.value) })}>
                {COUNT_IN_OPTIONS.map((n) => (
                  <option key={n} value={n}>
                    {COUNT_IN_LABELS[n]}
                  </option>
                ))}
              </select>,
            )}
            <label className="metronome-slider" htmlFor="metronome-volume">
              <span>Volume</span>
              <input id="metronome-volume" type="range" min={0} max={100} step={1} value={volumePct} onChange={(e) => change({ volume: Number(e.target.value) / 100 })} />
              <output htmlFor="metronome-volume">{volumePct}%</output>
            </label>
            <label className="metronome-slider" htmlFor="metronome-swing">
              <span>Swing</span>
              <input id="metronome-swing" type="range" min={0} max={100} step={1} value={swingPct} onChange={(e) => change({ swingPercent: Number(e.target.value) })} />
              <output htmlFor="metronome-swing">{swingPct}%</output>
            </label>
            <label className="metronome-check">
              <input type="checkbox" checked={settings.audibleDuringRecording} onChange={(e) => change({ audibleDuringRecording: e.target.checked })} />
              <span>Audible during recording</span>
            </label>
          </div>
          {running && (
            <p className={runState === 'counting-in' ? 'metronome-state counting-in' : 'metronome-state playing'} role="status">
              {runState === 'counting-in' ? 'Count-in...' : 'Playing'}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

export { MetronomePanel };
