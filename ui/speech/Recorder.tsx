// The full "Voice Recorder" page: pick a song, count in with its metronome,
// record with the writer's input settings while the level moves, and keep the
// takes listed under the song.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { captureErrorText, startCapture, type Capture } from './recorderCapture';
import { maxDurationSeconds, prepareTake } from './recorderPage';
import { RecorderTakes } from './recorderPageTakes';
import { recorderBitrate, recordingPrefsToConstraints, type RecordingPrefs } from './recorderSettings';
import type { RecordingRowsHandle } from './RecordingRows';
import { mmss, type ConfirmRequest } from './recordingRowsShared';
import { useRecordings } from './useRecordings';
import { Visualizer } from './Visualizer';
import './recorderPage.css';

export interface RecorderSong {
  id: string;
  title: string;
}

export interface RecorderProps {
  songId: string | null;
  songTitle?: string;
  songs: readonly RecorderSong[];
  onSelectSong: (id: string | null) => void;
  /**
   * The song's metronome, from the shell: its count-in end starts a take. Its
   * changes live only while the page is shown, so no change callback is asked for.
   */
  renderMetronome?: (panel: { isRecording: boolean; onCountInComplete: () => void }) => ReactNode;
  onOpenSongList: () => void;
  autoTranscribe?: boolean;
  transcribe?: (blob: Blob) => Promise<string | undefined>;
  settings: RecordingPrefs;
  confirmBeforeDelete?: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  toast?: (message: string) => void;
}

type Phase = 'ready' | 'starting' | 'recording' | 'saving';

export function Recorder(props: RecorderProps) {
  const { songId, songs, settings } = props;
  const title = songId ? props.songTitle || 'Untitled Song' : '';
  const { recordings, addRecording, removeRecording, updateTranscription } = useRecordings(songId);
  const [phase, setPhase] = useState<Phase>('ready');
  const [elapsed, setElapsed] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [analyser, setAnalyser] = useState<AnalyserNode | null>(null);
  const capture = useRef<Capture | null>(null);
  const elapsedRef = useRef(0);
  const opening = useRef(false);
  /** Moves on whenever the page or the song lets go, so a microphone that opens late knows it is not wanted. */
  const attempt = useRef(0);
  const rows = useRef<RecordingRowsHandle>(null);
  const latest = useRef({ props, recordings, addRecording });
  latest.current = { props, recordings, addRecording };

  const stop = useCallback(async () => {
    const c = capture.current;
    if (!c) return;
    capture.current = null;
    setPhase('saving');
    setAnalyser(null);
    try {
      const take = await c.stop();
      const { props: p, recordings: list, addRecording: add } = latest.current;
      const prepared = prepareTake(take, elapsedRef.current, p.settings, { songTitle: p.songTitle, existing: list.length, now: new Date() });
      const row = await add(prepared.blob, prepared.label, prepared.duration);
      if (row && p.autoTranscribe) rows.current?.transcribe(row);
    } catch (e) {
      console.error('Failed to save recording:', e);
      setError(`Could not save the recording: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      elapsedRef.current = 0;
      setElapsed(0);
      setPhase('ready');
    }
  }, []);

  const start = useCallback(async () => {
    // The button is disabled while the microphone opens, but the metronome's
    // count-in can end then too; a second request would open a second microphone.
    if (capture.current || opening.current || !latest.current.props.songId) return;
    const prefs = latest.current.props.settings;
    const mine = attempt.current;
    opening.current = true;
    // A take playing through the speakers would end up in the new one.
    rows.current?.stopPlayback();
    setError(null);
    setPhase('starting');
    try {
      const c = await startCapture({ constraints: recordingPrefsToConstraints(prefs), gain: prefs.inputGain / 100, bitrate: recorderBitrate(prefs.quality) });
      if (attempt.current !== mine) {
        // The writer left the page or the song while the microphone was opening.
        c.cancel();
        return;
      }
      capture.current = c;
      elapsedRef.current = 0;
      setElapsed(0);
      setAnalyser(c.analyser);
      setPhase('recording');
    } catch (e) {
      console.error('Failed to start recording:', e);
      if (attempt.current !== mine) return;
      setError(captureErrorText(e));
      setPhase('ready');
    } finally {
      if (attempt.current === mine) opening.current = false;
    }
  }, []);

  useEffect(() => {
    if (phase !== 'recording') return;
    const limit = maxDurationSeconds(settings.maxDurationMinutes);
    const timer = setInterval(() => {
      elapsedRef.current += 1;
      setElapsed(elapsedRef.current);
      if (limit > 0 && elapsedRef.current >= limit) void stop();
    }, 1000);
    return () => clearInterval(timer);
  }, [phase, settings.maxDurationMinutes, stop]);

  // A capture cut short by leaving the page or the song is thrown away:
  // half a take under the wrong song is worse than none.
  useEffect(
    () => () => {
      attempt.current++;
      opening.current = false;
      capture.current?.cancel();
      capture.current = null;
      elapsedRef.current = 0;
      setElapsed(0);
      setAnalyser(null);
      setPhase('ready');
    },
    [songId],
  );

  const recording = phase === 'recording';
  const busy = phase === 'starting' || phase === 'saving';
  return (
    <section className="recorder" data-testid="recorder.page">
      <header className="recorder-header view-header">
        <h1>Voice Recorder</h1>
        <label className="recorder-song">
          <span>Song</span>
          <select
            value={songId ?? ''}
            disabled={recording || busy}
            onChange={(e) => props.onSelectSong(e.target.value || null)}
            data-testid="recorder.page.song"
          >
            <option value="">Select a song</option>
            {songs.map((s) => (
              <option key={s.id} value={s.id}>
                {s.title || 'Untitled Song'}
              </option>
            ))}
          </select>
        </label>
      </header>

      {!songId && (
        <div className="recorder-no-song" data-testid="recorder.page.no-song">
          <p>No song selected — recordings need a song</p>
          <button type="button" className="button" onClick={props.onOpenSongList}>
            Go to Songs
          </button>
        </div>
      )}

      <div className="recorder-stage">
        <div className="recorder-capture">
          <Visualizer analyser={analyser} style={settings.visualizerStyle} />
          <div className="recorder-controls">
            <button
              type="button"
              className={`record-button${recording ? ' recording' : ''}`}
              aria-label={recording ? 'Stop recording' : 'Start recording'}
              title={recording ? 'Stop recording' : 'Start recording'}
              disabled={!songId || busy}
              onClick={() => void (recording ? stop() : start())}
              data-testid="recorder.page.record"
            >
              <span className="record-button-mark" aria-hidden="true" />
            </button>
            <div className="recorder-readout">
              <span className="duration" data-testid="recorder.page.duration">
                {mmss(elapsed)}
              </span>
              <span className="status" role="status" data-testid="recorder.page.status">
                {recording ? 'Recording...' : 'Ready to record'}
              </span>
            </div>
          </div>
          {error && (
            <p className="recorder-error" role="alert" data-testid="recorder.page.error">
              {error}
            </p>
          )}
        </div>
        {songId && props.renderMetronome && (
          <div className="recorder-metronome" key={songId}>
            {props.renderMetronome({ isRecording: recording, onCountInComplete: () => void start() })}
          </div>
        )}
      </div>

      <RecorderTakes
        rows={rows}
        onImported={(row) => {
          if (latest.current.props.autoTranscribe) rows.current?.transcribe(row);
        }}
        songId={songId}
        title={title}
        recordings={recordings}
        addRecording={addRecording}
        removeRecording={removeRecording}
        updateTranscription={updateTranscription}
        onDeleted={() => {
          if (capture.current) return;
          elapsedRef.current = 0;
          setElapsed(0);
        }}
        autoTranscribe={props.autoTranscribe}
        transcribe={props.transcribe}
        settings={settings}
        confirmBeforeDelete={props.confirmBeforeDelete}
        renderConfirm={props.renderConfirm}
        toast={props.toast}
      />
    </section>
  );
}
