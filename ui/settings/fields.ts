// Every field of the preferences record, in record order: its kind (the
// contract the service accepts), its default, and whether the desktop offers a
// control for it. Defaults, the validation schemas and the settings reference
// are all derived from this one table so they cannot drift apart.

export type FieldKind =
  | { t: 'bool' }
  | { t: 'int'; min: number; max: number }
  | { t: 'number'; min: number; max: number }
  | { t: 'enum'; values: readonly (string | number | null)[] }
  | { t: 'string'; min: number; max: number }
  | { t: 'hex' }
  | { t: 'clock' }
  | { t: 'object' }
  | { t: 'array' };

export interface FieldSpec<V = unknown> {
  kind: FieldKind;
  def: V;
  /** False where the desktop offers no control; the field is still stored, synced and honoured. */
  control?: boolean;
}

const b = (def: boolean, control = true): FieldSpec<boolean> => ({ kind: { t: 'bool' }, def, control });
const i = (min: number, max: number, def: number, control = true): FieldSpec<number> => ({ kind: { t: 'int', min, max }, def, control });
const n = (min: number, max: number, def: number): FieldSpec<number> => ({ kind: { t: 'number', min, max }, def, control: true });
const e = <const T extends string | number | null>(values: readonly T[], def: NoInfer<T>, control = true): FieldSpec<T> => ({ kind: { t: 'enum', values }, def, control });
const s = (min: number, max: number, def: string, control = true): FieldSpec<string> => ({ kind: { t: 'string', min, max }, def, control });
const hex = (def: string): FieldSpec<string> => ({ kind: { t: 'hex' }, def, control: true });
const clock = (def: string): FieldSpec<string> => ({ kind: { t: 'clock' }, def, control: true });

const DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'] as const;

export const SILERO_DEFAULTS = {
  enterThreshold: 0.55,
  exitThreshold: 0.35,
  minSpeechMs: 100,
  minSilenceMs: 700,
  preRollMs: 400,
  postRollMs: 200,
  maxSpeechMs: 15000,
  partialMs: 800,
};

export type SileroSettings = typeof SILERO_DEFAULTS;

export interface SkinRecord {
  id: string;
  name: string;
  description: string;
  author: string;
  tags: string[];
  version: number;
  schemaVersion: number;
  builtIn: boolean;
  createdAt: string;
  updatedAt: string;
  values: Record<string, unknown>;
}

export const FIELDS = {
  general: {
    language: s(2, 10, 'en'),
    startupBehavior: e(['last-song', 'new-song', 'home', 'recent-songs'], 'home'),
    autoSave: b(true),
    autoSaveIntervalSeconds: i(5, 600, 30, false),
    autoSaveOnIdle: b(true),
    autoSaveIdleSeconds: i(1, 120, 5),
    defaultNewSongTemplate: e(['blank', 'verse-chorus', 'haiku', 'sonnet'], 'blank'),
    fileNamingConvention: s(1, 120, '{title}'),
    spellCheck: b(true),
    spellCheckLanguage: e(['en-US', 'en-GB', 'es-ES', 'fr-FR', 'de-DE', 'pt-PT', 'pt-BR', 'it-IT'], 'en-US'),
    autoCapitalize: b(false, false),
    confirmBeforeDelete: b(true),
    confirmBeforeDiscard: b(true),
    trashEnabled: b(true),
    trashRetentionDays: e([7, 30, 90, null], 30),
  },
  appearance: {
    theme: e(['dark', 'light', 'system'], 'dark'),
    accentColor: hex('#9D4EDD'),
    backgroundVariant: e(['solid', 'gradient', 'noise', 'mesh'], 'solid'),
    backgroundColor: hex('#0A0E27'),
    gradientStartColor: hex('#0A0E27'),
    gradientEndColor: hex('#16213E'),
    gradientAngle: i(0, 360, 135),
    editorFontFamily: s(1, 120, 'system'),
    editorFontSize: i(10, 40, 16),
    uiFontFamily: s(1, 120, 'system'),
    uiFontSize: i(11, 24, 14),
    lineHeight: n(1, 3, 1.7),
    letterSpacing: n(-50, 200, 0),
    uiDensity: e(['compact', 'comfortable', 'spacious'], 'comfortable'),
    sidebarWidth: i(160, 380, 240),
    rightPanelWidth: i(240, 480, 360),
    borderRadiusStyle: e(['sharp', 'rounded', 'pill'], 'rounded'),
    shadowIntensity: e(['none', 'subtle', 'medium', 'strong'], 'subtle'),
    glassEffects: b(true),
    motionPreference: e(['full', 'reduced', 'none'], 'full'),
    animationSpeed: e(['instant', 'fast', 'normal', 'slow'], 'normal'),
    scrollbarStyle: e(['auto', 'overlay', 'always', 'hidden'], 'auto'),
    scrollbarThickness: i(4, 16, 8),
    uiSaturation: i(50, 200, 100),
    uiBrightness: i(50, 150, 100),
  },
  editor: {
    wordWrap: b(true),
    showLineNumbers: b(false),
    showWordCount: b(true),
    showCharacterCount: b(false),
    showSyllableCount: b(false),
    showLineSyllables: b(true),
    showLineCount: b(false),
    showReadingTime: b(false),
    cursorStyle: e(['beam', 'block', 'underline'], 'beam'),
    cursorBlink: b(true),
    cursorColorMode: e(['auto', 'accent', 'custom'], 'auto'),
    cursorColor: hex('#FFFFFF'),
    typewriterMode: b(false),
    focusMode: b(false),
    focusModeOpacity: n(20, 80, 40),
    tabWidth: e([2, 4, 8], 2),
    indentStyle: e(['spaces', 'tabs'], 'spaces'),
    defaultVerseLabel: s(1, 40, 'Verse'),
    defaultChorusLabel: s(1, 40, 'Chorus'),
    defaultBridgeLabel: s(1, 40, 'Bridge'),
    defaultPreChorusLabel: s(1, 40, 'Pre-Chorus'),
    defaultOutroLabel: s(1, 40, 'Outro'),
    showStructureLabels: b(false),
    rhymeHighlighting: b(false),
    rhymeHighlightColor: hex('#9D4EDD'),
    syllableStressHighlighting: b(false),
    sectionColorCoding: b(false),
    currentLineHighlight: b(true),
    matchingWordHighlight: b(false),
    showWhitespace: b(false),
    showLineEndings: b(false),
    preserveIndentOnNewLine: b(true, false),
    trimTrailingWhitespace: b(true),
    insertFinalNewline: b(true),
    fontLigatures: b(false),
    subpixelRendering: b(true, false),
  },
  rhyme: {
    primaryLanguage: e(['en', 'es', 'fr', 'de', 'it', 'pt', 'nl', 'sv', 'pl'], 'en'),
    maxResultsPerType: i(5, 100, 25),
    maxTotalResults: i(10, 500, 150),
    showRhymeTypeLabels: b(true),
    showConfidenceScores: b(false),
    showSyllableCount: b(true),
    showDefinitions: b(true),
    hideObscureWords: b(false),
    displayMode: e(['grouped', 'flat', 'confidence', 'syllables'], 'grouped'),
    sortOrder: e(['relevance', 'frequency', 'syllables', 'alphabetical'], 'relevance'),
    debouncedSearchMs: i(100, 2000, 300),
    useDatamuseApi: b(true),
    useCmuDictionary: b(true),
    cacheResults: b(true),
    cacheExpiryHours: i(1, 168, 24),
  },
  zezivudiz: {
    showVulgar: b(false),
  },
  metronome: {
    defaultBpm: i(20, 300, 120),
    defaultTimeSignatureBeats: i(1, 15, 4),
    defaultTimeSignatureUnit: e([1, 2, 4, 8, 16], 4),
    defaultSound: e(['click', 'beep', 'digital', 'woodblock', 'cowbell', 'hihat', 'rimshot', 'clave'], 'click'),
    defaultVolume: n(0, 1, 0.8),
    defaultSwingPercent: n(0, 100, 0),
    defaultCountInBars: e([0, 1, 2], 1),
    defaultSubdivisionMode: e(['quarter', 'eighth', 'sixteenth', 'triplet'], 'quarter'),
    autoStartWithSong: b(false),
    continueInBackground: b(false),
    audibleDuringRecording: b(true),
    visualBeatIndicator: b(true),
    flashScreenOnBeat: b(false),
    flashColor: hex('#9D4EDD'),
    hapticFeedback: b(true),
    hapticOnAccentOnly: b(false),
    tapTempoTouchCount: i(2, 8, 4),
    bpmNudgeStep: e([1, 2, 5, 10], 1),
    bpmScrollSensitivity: n(0.1, 5, 1),
  },
  recording: {
    quality: e(['low', 'medium', 'high', 'lossless'], 'high'),
    sampleRate: e([8000, 22050, 44100, 48000, 96000], 44100),
    channels: e(['mono', 'stereo'], 'mono'),
    noiseSuppression: b(true),
    echoCancellation: b(true),
    autoGainControl: b(true),
    inputGain: i(0, 200, 100),
    silenceTrimming: b(true),
    silenceThresholdDb: i(-60, -10, -40),
    maxDurationMinutes: i(0, 120, 0),
    autoLabel: b(true),
    autoLabelFormat: s(1, 120, '{song}_{date}'),
    inputDeviceId: s(0, 500, ''),
    enableVoiceCommands: b(true),
    vadEngine: e(['energy', 'silero'], 'silero'),
    silero: { kind: { t: 'object' }, def: SILERO_DEFAULTS, control: true } as FieldSpec<SileroSettings>,
    autoTranscribe: b(false),
    insertTranscriptionAtCursor: b(true),
    transcriptionLanguage: e(['auto', 'en', 'es', 'fr', 'de', 'it', 'pt', 'ja', 'ko', 'zh', 'ar', 'ru', 'nl', 'sv'], 'auto'),
    whisperModel: e(['auto', 'tiny', 'tiny.en', 'base', 'base.en', 'small', 'medium'], 'auto'),
    dictationEngine: e(['auto', 'device', 'whisper'], 'auto', false),
    keepRecordingsAfterSession: b(true),
    defaultPlaybackSpeed: n(0.25, 4, 1),
    pitchPreservation: b(true),
    visualizerStyle: e(['bars', 'line', 'filled', 'mirror'], 'bars'),
  },
  sync: {
    autoBackup: b(true),
    backupFrequency: e(['realtime', 'on-save', 'hourly', 'daily', 'weekly', 'manual'], 'daily'),
    backupProvider: e(['local', 'icloud', 'google-drive', 'dropbox', 'onedrive'], 'local'),
    backupLocationPath: s(0, 500, ''),
    backupRetentionCount: i(1, 100, 30),
    syncOnStartup: b(true, false),
    syncOnExit: b(true, false),
    wifiOnlySync: b(true, false),
    conflictResolution: e(['prompt', 'local-wins', 'remote-wins', 'newest-wins'], 'newest-wins', false),
    includeVoiceNotes: b(true),
    includePreferences: b(true),
    connectedCloudApp: e(['none', 'dropbox', 'onedrive', 'icloud', 'google-drive'], 'none'),
    cloudRelayMode: e(['off', 'manual', 'automatic'], 'off'),
    exportIncludeMetadata: b(true),
  },
  notifications: {
    enabled: b(true),
    backupCompleteNotification: b(false),
    autoSaveNotification: b(false),
    syncErrorNotification: b(true),
    versionSavedNotification: b(false),
    dailyWritingReminder: b(false),
    dailyReminderTime: clock('09:00'),
    weeklyProgressReport: b(false),
    weeklyReportDay: e(DAYS, 'monday'),
    songMilestoneNotification: b(true),
    songMilestoneInterval: i(1, 1000, 10),
    wordCountMilestone: b(false),
    wordCountMilestoneInterval: i(100, 1000000, 10000),
    notificationPosition: e(['top-left', 'top-right', 'bottom-left', 'bottom-right', 'top-center'], 'bottom-right'),
    notificationDurationMs: i(2000, 10000, 4000),
    notificationSound: b(false),
  },
  goals: {
    dailyWordCountGoal: i(0, 100000, 0),
    dailySessionGoal: i(0, 480, 0),
    weeklySongGoal: i(0, 50, 0),
    weeklyWordCountGoal: i(0, 500000, 0),
    streakTracking: b(false),
    streakUnit: e(['days', 'sessions'], 'days'),
    showMotivationalMessages: b(true),
    showProgressBar: b(true),
    showProgressOnSidebar: b(false),
    celebrationAnimations: b(true),
    goalResetDay: e(['monday', 'sunday'], 'monday'),
    sessionIdleTimeoutMinutes: i(5, 120, 30),
  },
  privacy: {
    sessionTimeoutMinutes: e([0, 15, 30, 60, 120, 240, 480], 0),
    biometricUnlock: b(false, false),
  },
  advanced: {
    showVadDebugOverlay: b(false),
  },
  ai: {
    enabled: b(true),
    inlineSuggestions: b(false),
    inlineSuggestionDelay: i(300, 2000, 800),
    prefetchSuggestions: b(true),
    autoRhymeSuggestions: b(false),
    preferredTone: s(0, 50, 'natural'),
    preferredLanguage: s(0, 10, ''),
    showUsageStats: b(true),
  },
  versions: {
    maxVersionsPerSong: i(0, 1000, 50),
    autoPrune: b(true),
    minCharDiffForVersion: i(0, 10000, 25),
    minSecondsBetweenVersions: i(0, 86400, 60),
  },
  skins: {
    activeSkinId: s(0, 200, 'vibe-coding'),
    customSkins: { kind: { t: 'array' }, def: [], control: true } as FieldSpec<SkinRecord[]>,
  },
} satisfies Record<string, Record<string, FieldSpec<any>>>;

export type SectionName = keyof typeof FIELDS;
export const SECTION_NAMES = Object.keys(FIELDS) as SectionName[];

type ValueOf<F> = F extends FieldSpec<infer V> ? V : never;
export type Preferences = { schemaVersion: number } & {
  -readonly [S in SectionName]: { -readonly [K in keyof (typeof FIELDS)[S]]: ValueOf<(typeof FIELDS)[S][K]> };
};
