// What the AI panel and the editor send to the writing assistant: built from the
// open song and the preferences, leaving out whatever is unset.

export const TONES = ['natural', 'poetic', 'raw', 'commercial', 'dark', 'uplifting', 'playful', 'introspective'] as const;
export type Tone = (typeof TONES)[number];

export const SECTION_TYPES = ['verse', 'chorus', 'bridge', 'pre-chorus', 'outro', 'intro'] as const;
export type SectionType = (typeof SECTION_TYPES)[number];

/** Every generated song asks for this shape. */
export const SONG_STRUCTURE: SectionType[] = ['verse', 'chorus', 'verse', 'chorus', 'bridge', 'chorus'];

export const CHAT_HISTORY_SENT = 10;
export const CHAT_LYRICS_SENT = 2000;

export interface SongMeta {
  title?: string;
  genre?: string;
  key?: string;
  bpm?: number;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export const toneLabel = (t: string): string => (t ? t[0]!.toUpperCase() + t.slice(1) : t);

/** The preferred tone when it is one we offer, else "natural". */
export function initialTone(preferred: string | undefined): Tone {
  return (TONES as readonly string[]).includes(preferred ?? '') ? (preferred as Tone) : 'natural';
}

/** Genre, key and bpm of the song, each only when set. */
export function metaFields(meta: SongMeta): { genre?: string; key?: string; bpm?: number } {
  return {
    ...(meta.genre ? { genre: meta.genre } : {}),
    ...(meta.key ? { key: meta.key } : {}),
    ...(typeof meta.bpm === 'number' ? { bpm: meta.bpm } : {}),
  };
}

export const languageField = (preferredLanguage: string): { preferredLanguage?: string } =>
  preferredLanguage ? { preferredLanguage } : {};

export function suggestLineInput(lyrics: string, meta: SongMeta, tone: string, preferredLanguage: string) {
  return { lyrics, ...metaFields(meta), tone, ...languageField(preferredLanguage) };
}

export function sectionInput(sectionType: SectionType, lyrics: string, meta: SongMeta, tone: string, preferredLanguage: string) {
  return { sectionType, existingLyrics: lyrics, ...metaFields(meta), tone, ...languageField(preferredLanguage) };
}

export interface SongForm {
  genre: string;
  mood: string;
  theme: string;
  style: string;
}

/** Empty inputs fall back to the song's genre or "pop", "emotional" and "love"; an empty style is left out. */
export function songInput(form: SongForm, meta: SongMeta, preferredLanguage: string) {
  const style = form.style.trim();
  return {
    title: meta.title ?? '',
    genre: form.genre.trim() || meta.genre || 'pop',
    mood: form.mood.trim() || 'emotional',
    theme: form.theme.trim() || 'love',
    ...(meta.key ? { key: meta.key } : {}),
    ...(typeof meta.bpm === 'number' ? { bpm: meta.bpm } : {}),
    structure: SONG_STRUCTURE,
    ...(style ? { style } : {}),
    ...languageField(preferredLanguage),
  };
}

export function feedbackInput(lyrics: string, meta: SongMeta, preferredLanguage: string) {
  return { lyrics, title: meta.title ?? '', ...metaFields(meta), ...languageField(preferredLanguage) };
}

/** The chat sends the newest messages (the new one included) and the end of the lyrics. */
export function chatInput(history: ChatMessage[], lyrics: string, meta: SongMeta, preferredLanguage: string) {
  return {
    messages: history.slice(-CHAT_HISTORY_SENT),
    ...metaFields(meta),
    currentLyrics: lyrics.slice(-CHAT_LYRICS_SENT),
    ...languageField(preferredLanguage),
  };
}
