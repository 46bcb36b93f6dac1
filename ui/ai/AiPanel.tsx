// The AI tab of the editor's tool panel: line suggestions, a section, a whole
// song, feedback and a chat, all built from the open song as stored.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { isNetworkFailure, NETWORK_FAILURE_TEXT, service } from '../account/serviceClient';
import { usePreferences } from '../settings/PreferencesProvider';
import { Markup } from './Markup';
import { relabelGenerated } from './relabel';
import {
  chatInput,
  feedbackInput,
  initialTone,
  sectionInput,
  SECTION_TYPES,
  songInput,
  suggestLineInput,
  TONES,
  toneLabel,
  type ChatMessage,
  type SectionType,
  type SongMeta,
} from './requests';
import './ai.css';

export interface AiPanelProps {
  /** The open song's stored lyrics (empty for a new draft). */
  lyrics: string;
  meta: SongMeta;
  /** Present only while a song or a draft is open: puts text at the editor's caret. */
  onInsert?: (text: string) => void;
}

type CardId = 'suggest' | 'section' | 'song' | 'feedback' | 'chat';

function failureText(e: unknown): string {
  if (isNetworkFailure(e)) return NETWORK_FAILURE_TEXT;
  return e instanceof Error && e.message ? e.message : 'The writing assistant could not answer. Please try again.';
}

export default function AiPanel({ lyrics, meta, onInsert }: AiPanelProps) {
  const { preferences } = usePreferences();
  const language = preferences.ai.preferredLanguage;
  const [tone, setTone] = useState<string>(() => initialTone(preferences.ai.preferredTone));
  const [open, setOpen] = useState<Record<CardId, boolean>>({ suggest: true, section: false, song: false, feedback: false, chat: false });
  const [running, setRunning] = useState<ReadonlySet<CardId>>(new Set());
  const [errors, setErrors] = useState<Partial<Record<CardId, string>>>({});

  const [suggestions, setSuggestions] = useState<string[] | null>(null);
  const [sectionType, setSectionType] = useState<SectionType>('verse');
  const [section, setSection] = useState<string | null>(null);
  const [form, setForm] = useState({ genre: meta.genre ?? '', mood: '', theme: '', style: '' });
  const [song, setSong] = useState<string | null>(null);
  const [feedback, setFeedback] = useState<string | null>(null);
  const [history, setHistory] = useState<ChatMessage[]>([]);
  const [draft, setDraft] = useState('');

  // Answers that arrive after the panel closed have nowhere to go.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Runs one card's request; a failure leaves the card's last result in place and says why. */
  async function run<T>(card: CardId, call: () => Promise<T>, done: (value: T) => void): Promise<void> {
    setRunning((r) => new Set(r).add(card));
    setErrors((e) => ({ ...e, [card]: undefined }));
    try {
      const value = await call();
      if (mounted.current) done(value);
    } catch (e) {
      if (mounted.current) setErrors((prev) => ({ ...prev, [card]: failureText(e) }));
    } finally {
      if (mounted.current)
        setRunning((r) => {
          const next = new Set(r);
          next.delete(card);
          return next;
        });
    }
  }

  const ai = () => service().ai;
  const busy = (card: CardId) => running.has(card);

  const suggest = () =>
    run('suggest', () => ai().suggestLine.mutate(suggestLineInput(lyrics, meta, tone, language)), (r) => setSuggestions(r.suggestions.filter((s) => s.trim())));
  const generateSection = () =>
    run('section', () => ai().generateSection.mutate(sectionInput(sectionType, lyrics, meta, tone, language)), (r) => setSection(r.section));
  const generateSong = () => run('song', () => ai().generateSong.mutate(songInput(form, meta, language)), (r) => setSong(r.song));
  const analyse = () => run('feedback', () => ai().feedback.mutate(feedbackInput(lyrics, meta, language)), (r) => setFeedback(r.feedback));

  const chatList = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = chatList.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [history, open.chat]);
  const send = () => {
    const text = draft.trim();
    if (!text || busy('chat')) return;
    const next: ChatMessage[] = [...history, { role: 'user', content: text }];
    setHistory(next);
    setDraft('');
    void run('chat', () => ai().chat.mutate(chatInput(next, lyrics, meta, language)), (r) =>
      setHistory((h) => [...h, { role: 'assistant', content: r.reply }]),
    );
  };

  const ids = useId();
  const card = (id: CardId, title: string, body: ReactNode) => (
    <section className={open[id] ? 'ai-card open' : 'ai-card'} data-testid={`ai.card.${id}`}>
      <h3 className="ai-card-head">
        <button type="button" aria-expanded={open[id]} aria-controls={`${ids}-${id}`} onClick={() => setOpen((o) => ({ ...o, [id]: !o[id] }))}>
          <span>{title}</span>
          <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
            <path d={open[id] ? 'M6 15l6-6 6 6' : 'M6 9l6 6 6-6'} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        </button>
      </h3>
      {open[id] && (
        <div className="ai-card-body" id={`${ids}-${id}`}>
          {body}
          {errors[id] && (
            <p className="ai-error" role="alert">
              {errors[id]}
            </p>
          )}
        </div>
      )}
    </section>
  );
  const action = (id: CardId, label: string, onClick: () => void, disabled = false) => (
    <button type="button" className="button primary ai-action" onClick={onClick} disabled={busy(id) || disabled} aria-busy={busy(id)} data-testid={`ai.${id}.run`}>
      {busy(id) ? '…' : label}
    </button>
  );
  const insertButton = (text: string, testId: string) =>
    onInsert && (
      <button type="button" className="button ai-insert" onClick={() => onInsert(text)} data-testid={testId}>
        Insert into Editor
      </button>
    );

  return (
    <div className="ai-panel">
      <div className="ai-top">
        <h2 className="ai-heading">✨ AI Assist</h2>
        <label className="ai-tone">
          <span>TONE</span>
          <select value={tone} onChange={(e) => setTone(e.target.value)} data-testid="ai.tone">
            {TONES.map((t) => (
              <option key={t} value={t}>
                {toneLabel(t)}
              </option>
            ))}
          </select>
        </label>
      </div>

      {card(
        'suggest',
        '✨ Suggest Line',
        <>
          <div className="ai-row">{action('suggest', 'Suggest', () => void suggest())}</div>
          {suggestions && suggestions.length > 0 && (
            <ul className="ai-suggestions" data-testid="ai.suggestions">
              {suggestions.map((s, i) => (
                <li key={`${i}-${s}`}>
                  {onInsert ? (
                    <button type="button" className="ai-suggestion" title="Click to insert" onClick={() => onInsert(s)}>
                      {s}
                    </button>
                  ) : (
                    <span className="ai-suggestion">{s}</span>
                  )}
                </li>
              ))}
            </ul>
          )}
        </>,
      )}

      {card(
        'section',
        '🎵 Generate Section',
        <>
          <div className="ai-row">
            <label className="ai-field inline">
              <span>Section type</span>
              <select value={sectionType} onChange={(e) => setSectionType(e.target.value as SectionType)} data-testid="ai.section.type">
                {SECTION_TYPES.map((t) => (
                  <option key={t} value={t}>
                    {toneLabel(t)}
                  </option>
                ))}
              </select>
            </label>
            {action('section', 'Gen', () => void generateSection())}
          </div>
          {section !== null && (
            <>
              <pre className="ai-output" data-testid="ai.section.result">{section}</pre>
              {insertButton(section, 'ai.section.insert')}
            </>
          )}
        </>,
      )}

      {card(
        'song',
        '⭐ Full Song',
        <>
          <div className="ai-form">
            {(
              [
                ['genre', 'Genre'],
                ['mood', 'Mood'],
                ['theme', 'Theme / topic'],
                ['style', 'Style reference'],
              ] as const
            ).map(([k, label]) => (
              <label className="ai-field" key={k}>
                <span>{label}</span>
                <input value={form[k]} onChange={(e) => setForm((f) => ({ ...f, [k]: e.target.value }))} data-testid={`ai.song.${k}`} />
              </label>
            ))}
          </div>
          <div className="ai-row">{action('song', 'Generate', () => void generateSong())}</div>
          {song !== null && (
            <>
              <pre className="ai-output" data-testid="ai.song.result">{song}</pre>
              {insertButton(relabelGenerated(lyrics, song), 'ai.song.insert')}
            </>
          )}
        </>,
      )}

      {card(
        'feedback',
        '📝 Feedback',
        <>
          <div className="ai-row">{action('feedback', 'Analyse', () => void analyse(), !lyrics.trim())}</div>
          {feedback !== null && (
            <div className="ai-markup" data-testid="ai.feedback.result">
              <Markup text={feedback} />
            </div>
          )}
        </>,
      )}

      {card(
        'chat',
        '💬 Chat',
        <>
          <div className="ai-chat" ref={chatList} data-testid="ai.chat.history">
            {history.length === 0 ? (
              <p className="ai-hint">Ask about rhyme schemes, structure, lyric ideas...</p>
            ) : (
              history.map((m, i) => (
                <div key={i} className={`ai-message ${m.role}`} data-role={m.role}>
                  <Markup text={m.content} />
                </div>
              ))
            )}
          </div>
          <form
            className="ai-chat-input"
            onSubmit={(e) => {
              e.preventDefault();
              send();
            }}
          >
            <input value={draft} onChange={(e) => setDraft(e.target.value)} placeholder="Ask your collaborator..." aria-label="Chat message" data-testid="ai.chat.input" />
            <button type="submit" className="button primary" aria-label="Send" disabled={busy('chat')} data-testid="ai.chat.send">
              {busy('chat') ? '…' : '→'}
            </button>
          </form>
        </>,
      )}
    </div>
  );
}
