// What the settings dialog shows: the categories and, for each page, its
// groups and rows. Data rather than markup, so search, reset and the row
// controls all read the same table and a new field is one line here.
import { FIELDS, type Preferences, type SectionName } from './fields';

export type CategoryId =
  | 'general' | 'account' | 'skins' | 'editor' | 'rhyme' | 'zezivudiz' | 'metronome' | 'recording' | 'sync' | 'notifications'
  | 'goals' | 'privacy' | 'shortcuts' | 'advanced' | 'ai' | 'versions' | 'updates' | 'licenses' | 'legal';

export interface Category {
  id: CategoryId;
  label: string;
  description: string;
}

export const CATEGORIES: Category[] = [
  { id: 'general', label: 'General', description: 'Language, startup, autosave, and text behaviour' },
  { id: 'account', label: 'Account', description: 'Export your data or delete your account' },
  { id: 'skins', label: 'Skins', description: 'Skins, theme, colours, fonts, density, and motion' },
  { id: 'editor', label: 'Editor', description: 'Cursor, word wrap, focus mode, and structure labels' },
  { id: 'rhyme', label: 'Rhyme Engine', description: 'Dictionary, languages, sensitivity, and display' },
  { id: 'zezivudiz', label: 'ZeziVudiz', description: 'Slang register and ZeziVudiz panel settings' },
  { id: 'metronome', label: 'Metronome', description: 'Defaults, visual feedback, and controls' },
  { id: 'recording', label: 'Recording & Audio', description: 'Quality, transcription, and playback' },
  { id: 'sync', label: 'Sync & Backup', description: 'Auto-backup, providers, conflicts, and export' },
  { id: 'notifications', label: 'Notifications', description: 'Alerts, reminders, and milestones' },
  { id: 'goals', label: 'Writing Goals', description: 'Daily targets, streaks, and progress' },
  { id: 'privacy', label: 'Privacy & Security', description: 'Session timeout and biometric unlock' },
  { id: 'shortcuts', label: 'Keyboard Shortcuts', description: 'Keys that work in the editor, dialogs, and panels' },
  { id: 'advanced', label: 'Advanced', description: 'Debug, performance, feature flags, and developer tools' },
  { id: 'ai', label: 'AI Assist', description: 'Inline suggestions, line and section generation, and chat' },
  { id: 'versions', label: 'Versions', description: 'Version retention limits and auto-pruning' },
  { id: 'updates', label: 'Updates', description: 'Check for and install app updates' },
  { id: 'licenses', label: 'Licenses', description: 'Third-party data licenses and attributions' },
  { id: 'legal', label: 'Legal', description: 'Privacy Policy and Terms of Service' },
];

/** Pages without a section of their own to reset. */
export const PAGES_WITHOUT_RESET: ReadonlySet<CategoryId> = new Set(['account', 'shortcuts', 'updates', 'licenses', 'legal']);

export function filterCategories(query: string): Category[] {
  const q = query.trim().toLowerCase();
  if (!q) return CATEGORIES;
  return CATEGORIES.filter((c) => c.label.toLowerCase().includes(q) || c.description.toLowerCase().includes(q));
}

type Values = Record<string, unknown>;
type Option = readonly [value: string | number | null, label: string];

interface RowBase {
  field: string;
  label: string;
  help?: string;
  /** Shown indented under its master and dimmed while this is false. */
  dimUnless?: (v: Values) => boolean;
  disabledUnless?: (v: Values) => boolean;
  indent?: boolean;
  /** The help text when it depends on other fields. */
  helpFor?: (v: Values) => string;
}

export type Row =
  | (RowBase & { kind: 'toggle' })
  | (RowBase & { kind: 'select'; options: readonly Option[] })
  | (RowBase & { kind: 'slider'; min: number; max: number; step: number; format?: (n: number) => string })
  | (RowBase & { kind: 'text'; placeholder?: string })
  | (RowBase & { kind: 'colour' })
  | { kind: 'block'; block: 'skins' | 'caret' | 'silero' | 'models' | 'hardware' | 'inputDevice' | 'backupProvider'; label: string; help?: string; field?: undefined };

export interface Group {
  title: string;
  rows: Row[];
}

export interface Page {
  id: CategoryId;
  /** The section its rows edit and its reset restores. */
  section: SectionName | null;
  groups: Group[];
}

const on = (field: string) => (v: Values) => v[field] === true;
const is = (field: string, value: unknown) => (v: Values) => v[field] === value;
const toggle = (field: string, label: string, help?: string, extra: Partial<RowBase> = {}): Row => ({ kind: 'toggle', field, label, help, ...extra });
const text = (field: string, label: string, help?: string, placeholder?: string): Row => ({ kind: 'text', field, label, help, placeholder });
const colour = (field: string, label: string, help?: string, extra: Partial<RowBase> = {}): Row => ({ kind: 'colour', field, label, help, ...extra });
const select = (field: string, label: string, options: readonly Option[], help?: string, extra: Partial<RowBase> = {}): Row => ({ kind: 'select', field, label, options, help, ...extra });
const words = (values: readonly string[], labels?: Record<string, string>): Option[] => values.map((v) => [v, labels?.[v] ?? cap(v)] as const);
const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1).replace(/-/g, ' ');

/** A slider over the field's own range unless the screen narrows it. */
function slider(section: SectionName, field: string, label: string, help: string | undefined, opts: { min?: number; max?: number; step?: number; format?: (n: number) => string } & Partial<RowBase> = {}): Row {
  const kind = (FIELDS[section] as Record<string, { kind: { t: string; min?: number; max?: number } }>)[field]!.kind;
  const { min, max, step, format, ...extra } = opts;
  return { kind: 'slider', field, label, help, min: min ?? kind.min ?? 0, max: max ?? kind.max ?? 100, step: step ?? 1, format, ...extra };
}

const px = (n: number) => `${n}px`;
const pct = (n: number) => `${n}%`;
const secs = (n: number) => `${n}s`;
const ms = (n: number) => `${n} ms`;
const zeroAs = (word: string, f: (n: number) => string = String) => (n: number) => (n === 0 ? word : f(n));
const LANGS: Record<string, string> = { en: 'English', es: 'Spanish', fr: 'French', de: 'German', it: 'Italian', pt: 'Portuguese', nl: 'Dutch', sv: 'Swedish', pl: 'Polish', ja: 'Japanese', ko: 'Korean', zh: 'Chinese', ar: 'Arabic', ru: 'Russian' };
const langs = (codes: string[]): Option[] => codes.map((c) => [c, LANGS[c] ?? c] as const);
const DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];

export const PAGES: Page[] = [
  {
    id: 'general',
    section: 'general',
    groups: [
      { title: 'Language & Locale', rows: [select('language', 'Language', langs(['en', 'es', 'fr', 'de']), 'The language of the interface.')] },
      {
        title: 'Startup',
        rows: [
          select('startupBehavior', 'On Startup', [['last-song', 'Continue where I left off'], ['new-song', 'Start a new song'], ['home', 'Show Your Songs'], ['recent-songs', 'Show recent songs']], 'What opens when Songloft Zez starts.'),
          select('defaultNewSongTemplate', 'New Song Template', [['blank', 'Blank'], ['verse-chorus', 'Verse / Chorus'], ['haiku', 'Haiku'], ['sonnet', 'Sonnet']], 'The text a new song starts with.'),
        ],
      },
      {
        title: 'Auto-save',
        rows: [
          toggle('autoSave', 'Auto-save', 'Save songs automatically while you write.'),
          toggle('autoSaveOnIdle', 'Save When Idle', 'Save as soon as you pause typing.', { dimUnless: on('autoSave'), indent: true }),
          slider('general', 'autoSaveIdleSeconds', 'Idle Timeout', 'Seconds of quiet before an idle save.', { max: 60, format: secs, dimUnless: (v) => v.autoSave === true && v.autoSaveOnIdle === true, indent: true }),
        ],
      },
      {
        title: 'Text Behaviour',
        rows: [
          toggle('spellCheck', 'Spell Check', 'Underline misspelled words in the editor.'),
          select('spellCheckLanguage', 'Spell Check Language', words(['en-US', 'en-GB', 'es-ES', 'fr-FR', 'de-DE', 'pt-PT', 'pt-BR', 'it-IT'], { 'en-US': 'English (US)', 'en-GB': 'English (UK)', 'es-ES': 'Spanish', 'fr-FR': 'French', 'de-DE': 'German', 'pt-PT': 'Portuguese (Portugal)', 'pt-BR': 'Portuguese (Brazil)', 'it-IT': 'Italian' }), 'The dictionary spell check uses.', { dimUnless: on('spellCheck'), indent: true }),
        ],
      },
      { title: 'Export', rows: [text('fileNamingConvention', 'Export File Name', 'Template for exported file names. Tokens: {title}, {date}, {bpm}, {key}, {genre}.', '{title}')] },
      {
        title: 'Safety',
        rows: [
          toggle('confirmBeforeDelete', 'Confirm Before Delete', undefined, {
            helpFor: (v) => (v.trashEnabled === false ? 'Ask before permanently deleting a song' : 'Ask before moving a song to Recently Deleted'),
          }),
          toggle('confirmBeforeDiscard', 'Confirm Before Discard', 'Ask before unsaved changes are thrown away.'),
          toggle('trashEnabled', 'Recently Deleted', 'Keep deleted songs in Recently Deleted instead of removing them at once.'),
          select('trashRetentionDays', 'Keep Deleted Items For', [[7, '7 days'], [30, '30 days'], [90, '90 days'], [null, 'Forever']], 'How long items stay in Recently Deleted before they are permanently removed. Shortening this purges older items at the next check.', { disabledUnless: on('trashEnabled'), indent: true }),
        ],
      },
    ],
  },
  { id: 'account', section: null, groups: [] },
  {
    id: 'skins',
    section: 'skins',
    groups: [
      { title: 'Skin', rows: [{ kind: 'block', block: 'skins', label: 'Skins' }] },
      { title: 'Theme', rows: [select('theme', 'Theme', [['dark', 'Dark'], ['light', 'Light'], ['system', 'Follow system']], 'Dark, light, or follow the system.'), colour('accentColor', 'Accent Color', 'The colour of highlights, buttons and selections.')] },
      {
        title: 'Background',
        rows: [
          select('backgroundVariant', 'Style', words(['solid', 'gradient', 'noise', 'mesh']), 'A flat colour or a gradient behind the workspace.'),
          colour('backgroundColor', 'Background Color', 'The workspace colour; surfaces and borders are derived from it.', { dimUnless: is('backgroundVariant', 'solid') }),
          colour('gradientStartColor', 'Gradient Start', undefined, { dimUnless: is('backgroundVariant', 'gradient') }),
          colour('gradientEndColor', 'Gradient End', undefined, { dimUnless: is('backgroundVariant', 'gradient') }),
          slider('appearance', 'gradientAngle', 'Gradient Angle', undefined, { step: 5, format: (n) => `${n}°`, dimUnless: is('backgroundVariant', 'gradient') }),
        ],
      },
      {
        title: 'Editor Typography',
        rows: [
          select('editorFontFamily', 'Editor Font', [['system', 'System'], ['serif', 'Serif'], ['mono', 'Monospace'], ['humanist', 'Humanist']], 'The typeface of your lyrics.'),
          slider('appearance', 'editorFontSize', 'Editor Font Size', 'Size of the lyric text in pixels.', { format: px }),
          slider('appearance', 'lineHeight', 'Line Height', 'Spacing between lyric lines.', { step: 0.05, format: (n) => n.toFixed(2) }),
          slider('appearance', 'letterSpacing', 'Letter Spacing', 'Space between letters, in thousandths of an em.', { step: 5, format: (n) => `${(n / 1000).toFixed(3)} em` }),
        ],
      },
      {
        title: 'UI Typography',
        rows: [
          select('uiFontFamily', 'Interface Font', [['system', 'System'], ['mono', 'Monospace']], 'The typeface of menus, buttons and lists.'),
          slider('appearance', 'uiFontSize', 'Interface Font Size', 'Size of the interface text in pixels.', { format: px }),
        ],
      },
      {
        title: 'Layout',
        rows: [
          select('uiDensity', 'Density', words(['compact', 'comfortable', 'spacious']), 'How tightly controls are packed.'),
          slider('appearance', 'sidebarWidth', 'Sidebar Width', undefined, { step: 10, format: px }),
          slider('appearance', 'rightPanelWidth', 'Tool Panel Width', 'Width of the tools beside the editor.', { step: 10, format: px }),
        ],
      },
      {
        title: 'Aesthetics',
        rows: [
          select('borderRadiusStyle', 'Corners', words(['sharp', 'rounded', 'pill']), 'How round buttons, cards and dialogs are.'),
          select('shadowIntensity', 'Shadows', words(['none', 'subtle', 'medium', 'strong']), 'Depth under cards, menus and dialogs.'),
          toggle('glassEffects', 'Glass Effects', 'Blur what lies behind translucent panels.'),
        ],
      },
      {
        title: 'Motion',
        rows: [
          select('motionPreference', 'Motion', [['full', 'Full'], ['reduced', 'Reduced'], ['none', 'None']], 'How much the interface animates.'),
          select('animationSpeed', 'Animation Speed', words(['instant', 'fast', 'normal', 'slow'])),
        ],
      },
      {
        title: 'Scrollbar',
        rows: [
          select('scrollbarStyle', 'Scrollbars', [['auto', 'Automatic'], ['overlay', 'Thin'], ['always', 'Always shown'], ['hidden', 'Hidden']]),
          slider('appearance', 'scrollbarThickness', 'Scrollbar Thickness', undefined, { format: px }),
        ],
      },
      {
        title: 'Colour Fine-tuning',
        rows: [
          slider('appearance', 'uiSaturation', 'Saturation', 'Make every colour more vivid or more muted.', { step: 5, format: pct }),
          slider('appearance', 'uiBrightness', 'Brightness', 'Make the whole interface lighter or darker.', { step: 5, format: pct }),
        ],
      },
    ],
  },
  {
    id: 'editor',
    section: 'editor',
    groups: [
      {
        title: 'Status Bar',
        rows: [
          toggle('showWordCount', 'Word Count', 'Show the word count in the status bar.'),
          toggle('showCharacterCount', 'Character Count'),
          toggle('showSyllableCount', 'Syllable Count'),
          toggle('showLineCount', 'Line Count'),
          toggle('showReadingTime', 'Reading Time', 'How long the lyrics take to read aloud.'),
        ],
      },
      {
        title: 'Layout',
        rows: [
          toggle('wordWrap', 'Word Wrap', 'Wrap long lines at the edge of the editor.'),
          toggle('showLineNumbers', 'Line Numbers', 'Show a number beside each line.'),
          toggle('showLineSyllables', 'Syllables per Line', "Show each lyric line's syllable count beside the gutter, so lines can be matched by count."),
          toggle('typewriterMode', 'Typewriter Mode', 'Keep the current line in the middle of the editor.'),
          toggle('focusMode', 'Focus Mode', 'Dim every paragraph but the one you are writing.'),
          slider('editor', 'focusModeOpacity', 'Dimmed Paragraphs', 'Opacity of the paragraphs you are not writing.', { step: 5, format: pct, dimUnless: on('focusMode'), indent: true }),
        ],
      },
      {
        title: 'Cursor',
        rows: [
          select('cursorStyle', 'Cursor Style', [['beam', 'Beam'], ['block', 'Block'], ['underline', 'Underline']]),
          toggle('cursorBlink', 'Cursor Blink'),
          select('cursorColorMode', 'Cursor Color', [['auto', 'Automatic (best contrast)'], ['accent', 'Accent colour'], ['custom', 'Custom']]),
          colour('cursorColor', 'Custom Cursor Color', undefined, { dimUnless: is('cursorColorMode', 'custom'), indent: true }),
          { kind: 'block', block: 'caret', label: 'Caret Contrast' },
        ],
      },
      {
        title: 'Indentation',
        rows: [select('tabWidth', 'Tab Width', [[2, '2 spaces'], [4, '4 spaces'], [8, '8 spaces']]), select('indentStyle', 'Indent With', [['spaces', 'Spaces'], ['tabs', 'Tabs']])],
      },
      {
        title: 'Song Structure Labels',
        rows: [
          toggle('showStructureLabels', 'Show Structure Labels', 'Mark [Verse], [Chorus] and other section lines.'),
          text('defaultVerseLabel', 'Verse Label'),
          text('defaultChorusLabel', 'Chorus Label'),
          text('defaultBridgeLabel', 'Bridge Label'),
          text('defaultPreChorusLabel', 'Pre-Chorus Label'),
          text('defaultOutroLabel', 'Outro Label'),
        ],
      },
      {
        title: 'Highlighting',
        rows: [
          toggle('rhymeHighlighting', 'Rhyme Highlighting', 'Colour the words that rhyme at line ends.'),
          colour('rhymeHighlightColor', 'Rhyme Highlight Color', undefined, { dimUnless: on('rhymeHighlighting'), indent: true }),
          toggle('syllableStressHighlighting', 'Stress Highlighting', 'Mark stressed syllables.'),
          toggle('sectionColorCoding', 'Section Colours', 'Give each section its own colour.'),
          toggle('currentLineHighlight', 'Current Line Highlight'),
          toggle('matchingWordHighlight', 'Matching Words', 'Highlight other uses of the word under the cursor.'),
        ],
      },
      { title: 'Invisible Characters', rows: [toggle('showWhitespace', 'Show Whitespace'), toggle('showLineEndings', 'Show Line Endings')] },
      {
        title: 'File Behaviour',
        rows: [toggle('trimTrailingWhitespace', 'Trim Trailing Whitespace', 'Applied when a song is saved.'), toggle('insertFinalNewline', 'Insert Final Newline', 'Applied when a song is saved.')],
      },
      { title: 'Rendering', rows: [toggle('fontLigatures', 'Font Ligatures', 'Join letter pairs such as “fi” where the font offers it.')] },
    ],
  },
  {
    id: 'rhyme',
    section: 'rhyme',
    groups: [
      { title: 'Languages', rows: [select('primaryLanguage', 'Primary Language', langs(['en', 'es', 'fr', 'de', 'it', 'pt', 'nl', 'sv', 'pl']), 'The language rhymes are looked up in.')] },
      {
        title: 'Search',
        rows: [
          slider('rhyme', 'maxResultsPerType', 'Results per Type', 'How many words each rhyme type shows.'),
          slider('rhyme', 'maxTotalResults', 'Total Results', undefined, { step: 10 }),
          toggle('hideObscureWords', 'Hide Obscure Words', 'Leave out rare words.'),
        ],
      },
      {
        title: 'Display',
        rows: [
          // "confidence" is still accepted in stored copies and shows as flat.
          select('displayMode', 'Group Results By', [['grouped', 'Type'], ['syllables', 'Syllables'], ['flat', 'None']], 'How rhyme results are arranged.'),
          select('sortOrder', 'Sort By', words(['relevance', 'frequency', 'syllables', 'alphabetical'])),
          toggle('showRhymeTypeLabels', 'Rhyme Type Labels'),
          toggle('showConfidenceScores', 'Confidence Scores'),
          toggle('showSyllableCount', 'Syllable Counts'),
          toggle('showDefinitions', 'Definitions'),
        ],
      },
      { title: 'Behaviour', rows: [slider('rhyme', 'debouncedSearchMs', 'Search Delay', 'Pause after typing before a lookup starts.', { step: 50, format: ms })] },
      {
        title: 'Data Sources',
        rows: [
          toggle('useDatamuseApi', 'Online Word Service', 'Ask the online word service for rhymes and related words.'),
          toggle('useCmuDictionary', 'Pronouncing Dictionary', 'Use the pronouncing dictionary for perfect rhymes and stress.'),
          toggle('cacheResults', 'Cache Results', 'Keep recent lookups on this device.'),
          slider('rhyme', 'cacheExpiryHours', 'Cache Lifetime', undefined, { format: (n) => `${n} h`, dimUnless: on('cacheResults'), indent: true }),
        ],
      },
    ],
  },
  { id: 'zezivudiz', section: 'zezivudiz', groups: [{ title: 'ZeziVudiz Panel', rows: [toggle('showVulgar', 'Show Vulgar Terms', 'Include vulgar and explicit terms in the Slang results.')] }] },
  {
    id: 'metronome',
    section: 'metronome',
    groups: [
      {
        title: 'Defaults',
        rows: [
          slider('metronome', 'defaultBpm', 'Default Tempo', 'The tempo a new metronome starts at.', { format: (n) => `${n} BPM` }),
          select('defaultTimeSignatureBeats', 'Beats per Bar', [2, 3, 4, 5, 6, 7, 8, 9, 11, 12].map((n) => [n, String(n)] as const)),
          select('defaultTimeSignatureUnit', 'Beat Unit', [1, 2, 4, 8, 16].map((n) => [n, String(n)] as const)),
          select('defaultSound', 'Click Sound', words(['click', 'beep', 'digital', 'woodblock', 'cowbell', 'hihat', 'rimshot', 'clave'], { hihat: 'Hi-hat' }), 'The sound of each beat.'),
          slider('metronome', 'defaultVolume', 'Volume', undefined, { step: 0.05, format: (n) => `${Math.round(n * 100)}%` }),
          slider('metronome', 'defaultSwingPercent', 'Swing', undefined, { format: pct }),
          select('defaultCountInBars', 'Count-in', [[0, 'None'], [1, '1 bar'], [2, '2 bars']]),
          select('defaultSubdivisionMode', 'Subdivision', words(['quarter', 'eighth', 'sixteenth', 'triplet'])),
        ],
      },
      {
        title: 'Behaviour',
        rows: [
          toggle('autoStartWithSong', 'Start With Song', 'Start the click when a song with a saved metronome opens.'),
          toggle('continueInBackground', 'Keep Playing in Background'),
          toggle('audibleDuringRecording', 'Audible While Recording'),
        ],
      },
      {
        title: 'Visual Feedback',
        rows: [
          toggle('visualBeatIndicator', 'Beat Indicator'),
          toggle('flashScreenOnBeat', 'Flash on Beat'),
          colour('flashColor', 'Flash Color', undefined, { dimUnless: on('flashScreenOnBeat'), indent: true }),
        ],
      },
      {
        title: 'Controls',
        rows: [
          toggle('hapticFeedback', 'Haptic Feedback'),
          toggle('hapticOnAccentOnly', 'Only on Accents', undefined, { dimUnless: on('hapticFeedback'), indent: true }),
          slider('metronome', 'tapTempoTouchCount', 'Taps for Tap Tempo', 'How many taps set a tempo.'),
          select('bpmNudgeStep', 'Tempo Nudge Step', [1, 2, 5, 10].map((n) => [n, `${n} BPM`] as const)),
          slider('metronome', 'bpmScrollSensitivity', 'Scroll Sensitivity', undefined, { step: 0.1, format: (n) => `${n.toFixed(1)}×` }),
        ],
      },
    ],
  },
  {
    id: 'recording',
    section: 'recording',
    groups: [
      { title: 'Input Device', rows: [{ kind: 'block', block: 'inputDevice', label: 'Microphone' }] },
      {
        title: 'Capture Quality',
        rows: [
          select('quality', 'Quality', words(['low', 'medium', 'high', 'lossless'])),
          select('sampleRate', 'Sample Rate', [22050, 44100, 48000, 96000].map((n) => [n, `${(n / 1000).toString()} kHz`] as const)),
          select('channels', 'Channels', [['mono', 'Mono'], ['stereo', 'Stereo']]),
        ],
      },
      {
        title: 'Input Processing',
        rows: [
          toggle('noiseSuppression', 'Noise Suppression'),
          toggle('echoCancellation', 'Echo Cancellation'),
          toggle('autoGainControl', 'Automatic Gain'),
          slider('recording', 'inputGain', 'Input Gain', '100% leaves the level unchanged.', { format: pct }),
        ],
      },
      {
        title: 'Silence',
        rows: [
          toggle('silenceTrimming', 'Trim Silence', 'Cut quiet stretches at the start and end of a recording.'),
          slider('recording', 'silenceThresholdDb', 'Silence Threshold', undefined, { format: (n) => `${n} dB`, dimUnless: on('silenceTrimming'), indent: true }),
        ],
      },
      {
        title: 'Transcription',
        rows: [
          toggle('autoTranscribe', 'Transcribe Automatically', 'Transcribe each recording when it stops.'),
          toggle('insertTranscriptionAtCursor', 'Insert at Cursor', 'Put transcribed text where the cursor is.'),
          select('transcriptionLanguage', 'Language', [['auto', 'Detect automatically'], ...langs(['en', 'es', 'fr', 'de', 'ja', 'ko', 'zh'])]),
          toggle('enableVoiceCommands', 'Voice Commands', 'Recognise spoken commands such as "new line" while dictating.'),
        ],
      },
      {
        title: 'Realtime Dictation',
        rows: [
          select('vadEngine', 'Voice Detection', [['silero', 'Neural (Silero)'], ['energy', 'Energy level']], 'How dictation decides when you are speaking.'),
          { kind: 'block', block: 'silero', label: 'Advanced tuning — Silero thresholds' },
        ],
      },
      {
        title: 'Session',
        rows: [
          slider('recording', 'maxDurationMinutes', 'Maximum Length', undefined, { format: zeroAs('No limit', (n) => `${n} min`) }),
          toggle('autoLabel', 'Name Recordings Automatically'),
          text('autoLabelFormat', 'Name Template', 'Tokens: {song}, {date}, {count}, {time}.', '{song}_{date}'),
          toggle('keepRecordingsAfterSession', 'Keep Recordings After Sign-out', 'Keep voice recordings on this device when you sign out.'),
        ],
      },
      {
        title: 'Playback',
        rows: [
          slider('recording', 'defaultPlaybackSpeed', 'Playback Speed', undefined, { step: 0.25, format: (n) => `${n}×` }),
          toggle('pitchPreservation', 'Preserve Pitch'),
          select('visualizerStyle', 'Waveform Style', words(['bars', 'line', 'filled', 'mirror'])),
        ],
      },
      { title: 'Hardware Acceleration', rows: [{ kind: 'block', block: 'hardware', label: 'Hardware' }] },
      {
        title: 'Offline Transcription',
        rows: [
          select('whisperModel', 'Speech Model', [['auto', 'Automatic'], ['tiny', 'Tiny'], ['tiny.en', 'Tiny (English)'], ['base', 'Base'], ['base.en', 'Base (English)'], ['small', 'Small'], ['medium', 'Medium']], 'The speech-recognition model used for dictation and transcription.'),
          { kind: 'block', block: 'models', label: 'Local Whisper Models', help: 'Download a model to transcribe recordings entirely on-device — no API key or internet required.' },
        ],
      },
    ],
  },
  {
    id: 'sync',
    section: 'sync',
    groups: [
      {
        title: 'Auto-backup',
        rows: [
          toggle('autoBackup', 'Automatic Backups'),
          select('backupFrequency', 'Frequency', [['realtime', 'As you write'], ['on-save', 'On save'], ['hourly', 'Hourly'], ['daily', 'Daily'], ['weekly', 'Weekly'], ['manual', 'Manual only']], undefined, { dimUnless: on('autoBackup'), indent: true }),
          slider('sync', 'backupRetentionCount', 'Backups Kept', undefined, { dimUnless: on('autoBackup'), indent: true }),
        ],
      },
      {
        title: 'Provider',
        // The provider, its connection and the folder picker come from the storage feature.
        rows: [{ kind: 'block', block: 'backupProvider', label: 'Backup Provider' }],
      },
      {
        title: 'Connected Apps',
        rows: [
          select('connectedCloudApp', 'Connected App', [['none', 'None'], ['dropbox', 'Dropbox'], ['onedrive', 'Microsoft OneDrive'], ['google-drive', 'Google Drive'], ['icloud', 'iCloud Drive']]),
          select('cloudRelayMode', 'Cloud Relay', [['off', 'Off'], ['manual', 'Manual relay'], ['automatic', 'Automatic relay']], undefined, {
            dimUnless: (v) => v.connectedCloudApp !== 'none',
            helpFor: (v) => (v.connectedCloudApp !== 'none' && v.cloudRelayMode !== 'off' ? 'Ready for cross-cloud handoff' : 'Relay inactive'),
          }),
        ],
      },
      { title: 'What to Sync', rows: [toggle('includePreferences', 'Sync Settings', 'Keep these settings the same on every device you sign in on.')] },
      {
        title: 'Song Export',
        rows: [toggle('includeVoiceNotes', 'Include Voice Notes', 'Exported songs carry their recordings.'), toggle('exportIncludeMetadata', 'Include Metadata', 'Exported songs carry tempo, key and genre.')],
      },
    ],
  },
  {
    id: 'notifications',
    section: 'notifications',
    groups: [
      { title: 'Alerts', rows: [toggle('enabled', 'Notifications', 'Show notifications at all.'), toggle('notificationSound', 'Sound', undefined, { dimUnless: on('enabled'), indent: true })] },
      {
        title: 'Events',
        rows: [
          toggle('autoSaveNotification', 'Song Saved', undefined, { dimUnless: on('enabled'), indent: true }),
          toggle('versionSavedNotification', 'Version Recorded', undefined, { dimUnless: on('enabled'), indent: true }),
          toggle('backupCompleteNotification', 'Backup Complete', undefined, { dimUnless: on('enabled'), indent: true }),
          toggle('syncErrorNotification', 'Sync Problems', undefined, { dimUnless: on('enabled'), indent: true }),
        ],
      },
      {
        title: 'Reminders',
        rows: [
          toggle('dailyWritingReminder', 'Daily Writing Reminder'),
          text('dailyReminderTime', 'Reminder Time', 'HH:MM, 24-hour clock.', '09:00'),
          toggle('weeklyProgressReport', 'Weekly Progress Report'),
          select('weeklyReportDay', 'Report Day', words(DAYS), undefined, { dimUnless: on('weeklyProgressReport'), indent: true }),
        ],
      },
      {
        title: 'Milestones',
        rows: [
          toggle('songMilestoneNotification', 'Song Milestones'),
          slider('notifications', 'songMilestoneInterval', 'Every … Songs', undefined, { max: 100, dimUnless: on('songMilestoneNotification'), indent: true }),
          toggle('wordCountMilestone', 'Word Milestones'),
          slider('notifications', 'wordCountMilestoneInterval', 'Every … Words', undefined, { min: 1000, max: 100000, step: 1000, format: (n) => n.toLocaleString('en'), dimUnless: on('wordCountMilestone'), indent: true }),
        ],
      },
      {
        title: 'Display',
        rows: [
          select('notificationPosition', 'Position', [['top-left', 'Top left'], ['top-center', 'Top centre'], ['top-right', 'Top right'], ['bottom-left', 'Bottom left'], ['bottom-right', 'Bottom right']]),
          slider('notifications', 'notificationDurationMs', 'Duration', undefined, { step: 500, format: (n) => `${n / 1000}s` }),
        ],
      },
    ],
  },
  {
    id: 'goals',
    section: 'goals',
    groups: [
      {
        title: 'Daily Targets',
        rows: [
          slider('goals', 'dailyWordCountGoal', 'Daily Word Goal', 'Words to write each day; 0 turns the goal off.', { max: 5000, step: 50, format: zeroAs('Off') }),
          slider('goals', 'dailySessionGoal', 'Daily Writing Time', undefined, { max: 240, step: 5, format: zeroAs('Off', (n) => `${n} min`) }),
        ],
      },
      {
        title: 'Weekly Targets',
        rows: [
          slider('goals', 'weeklySongGoal', 'Songs per Week', undefined, { max: 20, format: zeroAs('Off') }),
          slider('goals', 'weeklyWordCountGoal', 'Words per Week', undefined, { max: 50000, step: 500, format: zeroAs('Off') }),
          select('goalResetDay', 'Week Starts On', [['monday', 'Monday'], ['sunday', 'Sunday']]),
        ],
      },
      { title: 'Streaks', rows: [toggle('streakTracking', 'Track Streaks'), select('streakUnit', 'Count Streaks In', [['days', 'Days'], ['sessions', 'Sessions']], undefined, { dimUnless: on('streakTracking'), indent: true })] },
      {
        title: 'Progress',
        rows: [
          toggle('showProgressBar', 'Progress Bar'),
          toggle('showProgressOnSidebar', 'Progress in Sidebar'),
          toggle('showMotivationalMessages', 'Encouragement'),
          toggle('celebrationAnimations', 'Celebrations'),
          slider('goals', 'sessionIdleTimeoutMinutes', 'Session Ends After Idle', undefined, { format: (n) => `${n} min` }),
        ],
      },
    ],
  },
  {
    id: 'privacy',
    section: 'privacy',
    groups: [
      {
        title: 'Session',
        rows: [
          select('sessionTimeoutMinutes', 'Sign Out When Inactive', [[0, 'Never'], [15, '15 minutes'], [30, '30 minutes'], [60, '1 hour'], [120, '2 hours'], [240, '4 hours'], [480, '8 hours']], 'Sign out after this long without activity.'),
        ],
      },
    ],
  },
  { id: 'shortcuts', section: null, groups: [] },
  { id: 'advanced', section: 'advanced', groups: [{ title: 'Debugging', rows: [toggle('showVadDebugOverlay', 'Dictation Debug Overlay', 'Show what voice detection hears while dictating.')] }] },
  {
    id: 'ai',
    section: 'ai',
    groups: [
      { title: 'AI Assist', rows: [toggle('enabled', 'AI Assist', 'Turn all writing-assistant features on or off.')] },
      {
        title: 'Inline Suggestions',
        rows: [
          toggle('inlineSuggestions', 'Inline Suggestions', 'Offer the next line as faint text while you write.', { dimUnless: on('enabled'), indent: true }),
          slider('ai', 'inlineSuggestionDelay', 'Suggestion Delay', undefined, { step: 50, format: ms, dimUnless: (v) => v.enabled === true && v.inlineSuggestions === true, indent: true }),
          toggle('prefetchSuggestions', 'Prepare Suggestions Early', undefined, { dimUnless: on('enabled'), indent: true }),
          toggle('autoRhymeSuggestions', 'Rhyme Suggestions', undefined, { dimUnless: on('enabled'), indent: true }),
        ],
      },
      {
        title: 'Content',
        rows: [
          select('preferredTone', 'Tone', words(['natural', 'poetic', 'raw', 'commercial', 'dark', 'uplifting', 'playful', 'introspective']), undefined, { dimUnless: on('enabled') }),
          select('preferredLanguage', 'Language', [['', 'Auto (default)'], ...langs(['en', 'es', 'fr', 'de', 'it', 'pt', 'nl', 'sv', 'pl', 'ja'])], 'Empty follows the language of the lyrics.', { dimUnless: on('enabled') }),
        ],
      },
      { title: 'Display', rows: [toggle('showUsageStats', 'Usage Statistics', 'Show how much of your allowance is used.', { dimUnless: on('enabled') })] },
    ],
  },
  {
    id: 'versions',
    section: 'versions',
    groups: [
      {
        title: 'Retention',
        rows: [
          slider('versions', 'maxVersionsPerSong', 'Versions per Song', 'How many versions each song keeps; 0 keeps all.', { max: 200, step: 5, format: zeroAs('Unlimited') }),
          toggle('autoPrune', 'Auto-prune Versions', "Automatically remove the oldest versions when the per-song limit is exceeded on save. Versions pinned as a project's canonical take are never pruned automatically and don't count toward the limit."),
        ],
      },
      {
        title: 'Change Threshold',
        rows: [
          slider('versions', 'minCharDiffForVersion', 'Minimum Change', 'Characters that must change before a new version is recorded.', { max: 500, step: 5, format: zeroAs('Disabled', (n) => `${n} chars`) }),
          slider('versions', 'minSecondsBetweenVersions', 'Minimum Time Between Versions', undefined, { max: 600, step: 10, format: zeroAs('Disabled', secs) }),
        ],
      },
    ],
  },
  { id: 'updates', section: null, groups: [] },
  { id: 'licenses', section: null, groups: [] },
  { id: 'legal', section: null, groups: [] },
];

// One sentence for each row whose use is not plain from its label alone.
const HELP: Record<string, string> = {
  'skins.gradientStartColor': 'Where the gradient begins.',
  'skins.gradientEndColor': 'Where the gradient ends.',
  'skins.gradientAngle': 'The direction the gradient runs, in degrees.',
  'skins.sidebarWidth': 'Width of the navigation on the left.',
  'skins.animationSpeed': 'How quickly the animations that remain play.',
  'skins.scrollbarStyle': 'When scrollbars show and how much room they take.',
  'skins.scrollbarThickness': 'Width of the scrollbars the window draws.',
  'editor.showCharacterCount': 'Show the number of characters in the status bar.',
  'editor.showSyllableCount': 'Show the syllables of the whole song in the status bar.',
  'editor.showLineCount': 'Show the number of lines in the status bar.',
  'editor.cursorStyle': 'The shape of the text cursor.',
  'editor.cursorBlink': 'Let the cursor blink while you are not typing.',
  'editor.cursorColorMode': 'Automatic picks whichever of white and ink reads best on the editor.',
  'editor.cursorColor': 'The cursor colour when Custom is chosen.',
  'editor.tabWidth': 'How wide an indent step is.',
  'editor.indentStyle': 'What the Tab key inserts.',
  'editor.defaultVerseLabel': 'The name verse sections are given.',
  'editor.defaultChorusLabel': 'The name chorus sections are given.',
  'editor.defaultBridgeLabel': 'The name bridge sections are given.',
  'editor.defaultPreChorusLabel': 'The name pre-chorus sections are given.',
  'editor.defaultOutroLabel': 'The name outro sections are given.',
  'editor.rhymeHighlightColor': 'The colour rhyming words are marked in.',
  'editor.currentLineHighlight': 'Tint the line the cursor is on.',
  'editor.showWhitespace': 'Draw spaces and tabs as faint marks.',
  'editor.showLineEndings': 'Mark where each line ends.',
  'rhyme.maxTotalResults': 'The most words one lookup shows.',
  'rhyme.sortOrder': 'The order words are listed in.',
  'rhyme.showRhymeTypeLabels': 'Name the kind of rhyme beside each group.',
  'rhyme.showConfidenceScores': 'Show how strongly each word rhymes.',
  'rhyme.showSyllableCount': 'Show each word’s syllables.',
  'rhyme.showDefinitions': 'Show a short definition under each word.',
  'rhyme.cacheExpiryHours': 'How long a kept lookup stays fresh.',
  'metronome.defaultTimeSignatureBeats': 'The top number of the time signature.',
  'metronome.defaultTimeSignatureUnit': 'The bottom number: which note gets the beat.',
  'metronome.defaultVolume': 'How loud the click plays.',
  'metronome.defaultSwingPercent': 'How far off-beats lean late; 0 is straight time.',
  'metronome.defaultCountInBars': 'Bars of click before a recording starts.',
  'metronome.defaultSubdivisionMode': 'Extra clicks between the beats.',
  'metronome.continueInBackground': 'Keep clicking when the window is not in front.',
  'metronome.audibleDuringRecording': 'Play the click while a voice recording runs.',
  'metronome.visualBeatIndicator': 'Show each beat as a light in the panel.',
  'metronome.flashScreenOnBeat': 'Flash the window on every beat.',
  'metronome.flashColor': 'The colour of the flash.',
  'metronome.hapticFeedback': 'Vibrate on each beat where the device can.',
  'metronome.hapticOnAccentOnly': 'Vibrate only on the accented beats.',
  'metronome.bpmNudgeStep': 'How far the + and − buttons move the tempo.',
  'metronome.bpmScrollSensitivity': 'How fast scrolling over the tempo changes it.',
  'recording.quality': 'Higher quality makes larger recordings.',
  'recording.sampleRate': 'Samples per second; 44.1 kHz suits most voices.',
  'recording.channels': 'Mono is right for a single voice.',
  'recording.noiseSuppression': 'Reduce steady background noise.',
  'recording.echoCancellation': 'Remove the sound of your speakers from the microphone.',
  'recording.autoGainControl': 'Even out loud and quiet passages.',
  'recording.silenceThresholdDb': 'Sound below this level counts as silence.',
  'recording.transcriptionLanguage': 'The language recordings are transcribed in.',
  'recording.maxDurationMinutes': 'A recording stops by itself after this long.',
  'recording.autoLabel': 'Name new recordings from the template below.',
  'recording.defaultPlaybackSpeed': 'The speed recordings start playing at.',
  'recording.pitchPreservation': 'Keep the pitch when playback is faster or slower.',
  'recording.visualizerStyle': 'How the waveform of a recording is drawn.',
  'sync.autoBackup': 'Back your songs up without being asked.',
  'sync.backupFrequency': 'How often a backup is made.',
  'sync.backupRetentionCount': 'Older backups beyond this number are removed.',
  'sync.connectedCloudApp': 'The storage account Songloft Zez may use.',
  'sync.cloudRelayMode': 'Whether songs are sent to the connected app, and when.',
  'notifications.notificationSound': 'Play a short sound with each notification.',
  'notifications.autoSaveNotification': 'Say so when a song is saved automatically.',
  'notifications.versionSavedNotification': 'Say so when a change is recorded in version history.',
  'notifications.backupCompleteNotification': 'Say so when a backup has finished.',
  'notifications.syncErrorNotification': 'Say so when changes cannot reach the service.',
  'notifications.dailyWritingReminder': 'A daily nudge to write, at the time below.',
  'notifications.weeklyProgressReport': 'A summary of the week’s writing.',
  'notifications.weeklyReportDay': 'The day the weekly report arrives.',
  'notifications.songMilestoneNotification': 'Celebrate every so many songs written.',
  'notifications.songMilestoneInterval': 'How many songs between celebrations.',
  'notifications.wordCountMilestone': 'Celebrate every so many words written.',
  'notifications.wordCountMilestoneInterval': 'How many words between celebrations.',
  'notifications.notificationPosition': 'The corner notifications appear in.',
  'notifications.notificationDurationMs': 'How long a notification stays.',
  'goals.dailySessionGoal': 'Minutes to write each day.',
  'goals.weeklySongGoal': 'Songs to start each week.',
  'goals.weeklyWordCountGoal': 'Words to write each week.',
  'goals.goalResetDay': 'The day weekly goals start again.',
  'goals.streakTracking': 'Count the days in a row you reach your goal.',
  'goals.streakUnit': 'Whether a streak counts days or writing sessions.',
  'goals.showProgressBar': 'Show progress towards today’s goal.',
  'goals.showProgressOnSidebar': 'Keep the progress in the sidebar instead of above the songs.',
  'goals.showMotivationalMessages': 'Show a word of encouragement with your progress.',
  'goals.celebrationAnimations': 'Celebrate a reached goal with a little animation.',
  'goals.sessionIdleTimeoutMinutes': 'A writing session ends after this long without typing.',
  'ai.inlineSuggestionDelay': 'How long to pause before a suggestion appears.',
  'ai.prefetchSuggestions': 'Ask for suggestions before you need them, so they appear sooner.',
  'ai.autoRhymeSuggestions': 'Suggest rhymes for the line you are finishing.',
  'ai.preferredTone': 'The voice generated lines are written in.',
  'versions.minSecondsBetweenVersions': 'Saves closer together than this become one version.',
};

for (const page of PAGES) {
  for (const group of page.groups) {
    for (const row of group.rows) if (row.kind !== 'block' && !row.help && !row.helpFor) row.help = HELP[`${page.id}.${row.field}`];
  }
}

export function pageFor(id: CategoryId): Page {
  return PAGES.find((p) => p.id === id)!;
}

/** The section a row of this page edits: the Skins page's appearance rows edit `appearance`. */
export function rowSection(page: Page): SectionName | null {
  if (page.id === 'skins') return 'appearance';
  return page.section;
}

/** Index of the option that shows a stored value; `confidence` display shows as flat ("None"). */
export function optionIndex(options: readonly Option[], value: unknown): number {
  const shown = value === 'confidence' ? 'flat' : value;
  return options.findIndex(([v]) => v === shown);
}

export type { Preferences };
