// The settings reference: one row per field, in record order, for the help
// centre's "Settings reference" page. Only labelled fields are listed there.
import { FIELDS, SECTION_NAMES, type SectionName } from './fields';

export type Platform = 'web' | 'desktop' | 'mobile';

export interface RegistryEntry {
  section: SectionName;
  field: string;
  platforms: Platform[];
  label?: string;
  description?: string;
}

type Text = [label: string, description: string];

const TEXTS: Partial<Record<`${SectionName}.${string}`, Text>> = {
  'general.language': ['Language', 'The language of the interface.'],
  'general.startupBehavior': ['On Startup', 'What opens when Songloft Zez starts.'],
  'general.autoSave': ['Auto-save', 'Save songs automatically while you write.'],
  'general.autoSaveOnIdle': ['Save When Idle', 'Save as soon as you pause typing.'],
  'general.autoSaveIdleSeconds': ['Idle Delay', 'Seconds of quiet before an idle save.'],
  'general.defaultNewSongTemplate': ['New Song Template', 'The text a new song starts with.'],
  'general.fileNamingConvention': ['Export File Name', 'Template for exported file names. Tokens: {title}, {date}, {bpm}, {key}, {genre}.'],
  'general.spellCheck': ['Spell Check', 'Underline misspelled words in the editor.'],
  'general.confirmBeforeDelete': ['Confirm Before Delete', 'Ask before a song is deleted.'],
  'general.confirmBeforeDiscard': ['Confirm Before Discard', 'Ask before unsaved changes are thrown away.'],
  'general.trashEnabled': ['Recently Deleted', 'Keep deleted songs in Recently Deleted instead of removing them at once.'],
  'general.trashRetentionDays': [
    'Keep Deleted Items For',
    'How long items stay in Recently Deleted before they are permanently removed. Shortening this purges older items at the next check.',
  ],
  'appearance.theme': ['Theme', 'Dark, light, or follow the system.'],
  'appearance.accentColor': ['Accent Color', 'The colour of highlights, buttons and selections.'],
  'appearance.editorFontSize': ['Editor Font Size', 'Size of the lyric text in pixels.'],
  'appearance.uiFontSize': ['Interface Font Size', 'Size of the interface text in pixels.'],
  'appearance.lineHeight': ['Line Height', 'Spacing between lyric lines.'],
  'editor.wordWrap': ['Word Wrap', 'Wrap long lines at the edge of the editor.'],
  'editor.showLineNumbers': ['Line Numbers', 'Show a number beside each line.'],
  'editor.showWordCount': ['Word Count', 'Show the word count in the status bar.'],
  'editor.showLineSyllables': ['Syllables per Line', "Show each lyric line's syllable count beside the gutter, so lines can be matched by count."],
  'editor.typewriterMode': ['Typewriter Mode', 'Keep the current line in the middle of the editor.'],
  'editor.focusMode': ['Focus Mode', 'Dim every paragraph but the one you are writing.'],
  'editor.rhymeHighlighting': ['Rhyme Highlighting', 'Colour the words that rhyme at line ends.'],
  'rhyme.maxResultsPerType': ['Results per Type', 'How many words each rhyme type shows.'],
  'rhyme.displayMode': ['Display Mode', 'How rhyme results are arranged.'],
  'zezivudiz.showVulgar': ['Show Vulgar Terms', 'Include vulgar and explicit terms in the Slang results.'],
  'metronome.defaultBpm': ['Default Tempo', 'The tempo a new metronome starts at.'],
  'metronome.defaultSound': ['Click Sound', 'The sound of each beat.'],
  'recording.enableVoiceCommands': ['Voice Commands', 'Recognise spoken commands such as "new line" while dictating.'],
  'recording.vadEngine': ['Voice Detection', 'How dictation decides when you are speaking.'],
  'recording.whisperModel': ['Speech Model', 'The speech-recognition model used for dictation and transcription.'],
  'recording.keepRecordingsAfterSession': ['Keep Recordings After Sign-out', 'Keep voice recordings on this device when you sign out.'],
  'sync.includePreferences': ['Sync Settings', 'Keep these settings the same on every device you sign in on.'],
  'sync.conflictResolution': [
    'Conflict Resolution',
    "How to resolve an edit made to the same song on two devices while offline: keep the newest edit, always keep this device's edit, always keep the other device's edit, or ask each time (asking isn't available yet; falls back to newest-first).",
  ],
  'notifications.enabled': ['Notifications', 'Show notifications at all.'],
  'goals.dailyWordCountGoal': ['Daily Word Goal', 'Words to write each day; 0 turns the goal off.'],
  'privacy.sessionTimeoutMinutes': ['Sign Out When Inactive', 'Sign out after this many idle minutes; 0 never does.'],
  'ai.enabled': ['AI Assist', 'Turn all writing-assistant features on or off.'],
  'versions.maxVersionsPerSong': ['Versions per Song', 'How many versions each song keeps; 0 keeps all.'],
  'versions.autoPrune': [
    'Auto-prune Versions',
    "Automatically remove the oldest versions when the per-song limit is exceeded on save. Versions pinned as a project's canonical take are never pruned automatically and don't count toward the limit.",
  ],
};

export const SETTINGS_REGISTRY: RegistryEntry[] = SECTION_NAMES.flatMap((section) =>
  Object.entries(FIELDS[section] as Record<string, { control?: boolean }>).map(([field, spec]) => {
    const text = TEXTS[`${section}.${field}`];
    const entry: RegistryEntry = { section, field, platforms: spec.control === false ? [] : ['web', 'desktop'] };
    if (text) [entry.label, entry.description] = text;
    return entry;
  }),
);

export function formatDefault(value: unknown): string {
  if (typeof value === 'boolean') return value ? 'On' : 'Off';
  if (value === '') return '(empty)';
  if (Array.isArray(value)) return value.length === 0 ? '(none)' : value.join(', ');
  if (typeof value === 'object' && value !== null) return JSON.stringify(value);
  return String(value);
}

export interface ReferenceRow {
  setting: string;
  whatItDoes: string;
  default: string;
  platforms: string;
}

export const REFERENCE_COLUMNS = ['Setting', 'What it does', 'Default', 'Platforms'] as const;

/** The rows of the settings reference page, in record order. */
export function settingsReference(): ReferenceRow[] {
  return SETTINGS_REGISTRY.filter((e) => e.label).map((e) => ({
    setting: e.label!,
    whatItDoes: e.description ?? '',
    default: formatDefault((FIELDS[e.section] as Record<string, { def: unknown }>)[e.field]!.def),
    platforms: e.platforms.join(', '),
  }));
}
