// The help centre's content. Written for this edition: what is said here is
// what the app does, so a change of behaviour is a change of this text too.
import type { Article, Category } from './types';

type Draft = Omit<Article, 'slug' | 'screenshots' | 'related' | 'platforms'> &
  Partial<Pick<Article, 'screenshots' | 'related' | 'platforms'>>;

const article = (a: Draft): Article => ({
  slug: a.id,
  platforms: ['web', 'desktop'],
  screenshots: [],
  related: [],
  ...a,
});

export const ARTICLES: Article[] = [
  article({
    id: 'welcome',
    title: 'Welcome to Songloft Zez',
    summary: 'What the app does and where to find it.',
    categoryId: 'getting-started',
    keywords: ['start', 'overview', 'sidebar', 'first song'],
    related: ['writing-songs', 'writing-with-rhymes', 'dictation-and-voice-commands'],
    body: `Songloft Zez is a place to write lyrics: a song is a title and its words, with an optional tempo, key and genre.

## Finding your way
- **Your Songs** lists every song of your account. **New Song** starts one, optionally from a template (Verse / Chorus, Haiku or Sonnet).
- **Projects** groups songs into albums, EPs, setlists and the like.
- **Rhyme Dictionary** looks up rhymes for any word.
- **Voice Recorder** keeps sung or spoken ideas with a song.
- **Timestamps** lists the proof-of-date certificates you have made.
- **Help**, **Settings** and **Sign out** sit at the foot of the sidebar.

## Your first song
1. Choose **New Song** in Your Songs.
2. Type a title and your lyrics.
3. Press \`Ctrl+S\` or **Create**. From then on the song saves itself while you write.

Your songs are kept on this computer first and sent to your account in the background, so you can keep writing without a connection. See [Sync and backup](help:sync-and-backup).`,
  }),
  article({
    id: 'writing-songs',
    title: 'Writing and saving songs',
    summary: 'Drafts, autosave, section labels and Recently Deleted.',
    categoryId: 'editor',
    keywords: ['editor', 'autosave', 'save', 'draft', 'template', 'trash', 'recently deleted', 'word count'],
    related: ['keyboard-shortcuts', 'versions-and-certificates'],
    body: `## Drafts and the first save
A new song is a draft until its first save. The first save needs a title and a connection to your account; after that, saves happen on this computer at once and reach your account in the background.

## Autosave
With **Auto-save** on (the default), a song is saved a few seconds after you stop typing. The status beside the title reads *Unsaved changes* until then and *Saved* afterwards. Leaving a song with unsaved changes saves it, or asks you first when autosave is off.

## Section labels
Lines in square brackets such as \`[Verse 1]\` or \`[Chorus]\` mark the song's sections. Templates start you off with them.

## Deleting and restoring
Deleting a song moves it to **Recently Deleted**, where it stays for the time set in **Keep Deleted Items For** (Settings). Restore it from there, or delete it for good.`,
  }),
  article({
    id: 'keyboard-shortcuts',
    title: 'Keyboard shortcuts',
    summary: 'The keys the workspace answers to.',
    categoryId: 'editor',
    keywords: ['keys', 'keyboard', 'ctrl+s', 'shortcut', 'escape'],
    related: ['accessibility'],
    body: `Everything can be reached with the keyboard; dialogs keep the focus inside until they close. Settings → Keyboard Shortcuts shows the same list.`,
    // The list itself is the workspace's own bindings, which the shell hands to the dialog.
  }),
  article({
    id: 'projects',
    title: 'Projects: albums, EPs and setlists',
    summary: 'Group songs, order them, and pin the take that counts.',
    categoryId: 'editor',
    keywords: ['project', 'album', 'ep', 'mixtape', 'setlist', 'book', 'pin', 'canonical take', 'cover'],
    related: ['versions-and-certificates', 'import-export'],
    body: `A project is an ordered collection of songs: an album, EP, mixtape, book, setlist or a plain project. Its type decides what its songs are called (tracks, chapters, songs or items).

## Making one
Open **Projects** and create a project with a name, a type and, if you like, a description and a target number of songs. Each project gets a generated cover.

## Songs in a project
- A song can belong to several projects.
- Drag songs to change their order.
- **Pin** a saved version of a song to make it the project's take: its lyrics then stand for the song in the project's statistics, manuscript and exports, even while you keep editing the song.

Projects live in your account, so they need a connection.`,
  }),
  article({
    id: 'writing-with-rhymes',
    title: 'Writing with rhymes',
    summary: 'Find perfect and near rhymes, related words and saved words while you write.',
    categoryId: 'zezivudiz',
    keywords: ['rhyme', 'rhymes', 'rhyme dictionary', 'near rhyme', 'assonance', 'synonym', 'zezivudiz', 'syllables'],
    related: ['word-bank', 'ai-assist'],
    body: `Two places find words for you: the **ZeziVudiz** tab beside the editor and the **Rhyme Dictionary** in the sidebar.

## Kinds of rhyme
- **Perfect** rhymes share the stressed vowel and everything after it (*light* and *night*).
- **Near** rhymes are close but not exact (*light* and *life*).
- **Assonance** repeats the vowel sound only (*light* and *time*).
- **Sounds like** finds words that sound similar overall.
Each result shows its syllable count, and where known the part of speech, how common the word is and a short definition.

## While you write
Type a word into ZeziVudiz, pick a tool, and click a result to put it at the cursor. Right-click a word in the editor and choose **Look up** for its rhymes and synonyms. With rhyme highlighting on, the words that rhyme at the ends of your lines share a colour.

## The Rhyme Dictionary
Group results by type or list them flat; sort by relevance, frequency, syllables or alphabet; hide obscure words. Your recent searches are kept for you.

Word lookups come from your account's service, so they need a connection.`,
  }),
  article({
    id: 'word-bank',
    title: 'The Word Bank',
    summary: 'Keep words and phrases you want to use later.',
    categoryId: 'zezivudiz',
    keywords: ['word bank', 'saved words', 'bank', 'collection'],
    related: ['writing-with-rhymes'],
    body: `The **Bank** tab beside the editor keeps words and phrases you have saved, from ZeziVudiz results or typed in yourself. Click a saved word to insert it at the cursor. The bank belongs to your account, so it is the same on every computer you sign in on.`,
  }),
  article({
    id: 'ai-assist',
    title: 'AI Assist',
    summary: 'Suggestions for lines, sections and whole songs, and a writing chat.',
    categoryId: 'ai',
    keywords: ['ai', 'assistant', 'suggestion', 'chat', 'generate'],
    related: ['writing-with-rhymes', 'privacy-and-data'],
    body: `The **AI** tab beside the editor asks your account's writing assistant for next lines, a section, a whole draft, or a conversation about the song. Nothing it suggests goes into your lyrics until you insert it.

If the service you use has no assistant set up, AI Assist says so instead of answering. **AI Assist** in Settings turns every AI feature off.`,
  }),
  article({
    id: 'dictation-and-voice-commands',
    title: 'Dictation and voice commands',
    summary: 'Speak your lyrics into the editor, with punctuation and line breaks by voice.',
    categoryId: 'recording',
    keywords: ['dictation', 'dictate', 'voice', 'speech', 'voice commands', 'new line', 'scratch that', 'microphone', 'whisper'],
    related: ['speech-models', 'microphone-troubleshooting', 'voice-recorder'],
    body: `Dictation turns your speech into text at the cursor. It runs entirely on this computer: no audio leaves it.

## Before you start
- Save the song once: **Dictate** appears in the editor for saved songs.
- Download a speech model in Settings → Recording & Audio (see [Speech models](help:speech-models)).

## Dictating
1. Press **Dictate** and speak. A grey preview shows what is being heard.
2. When you pause, the finished words are cleaned up and inserted.
3. Press **Stop** to end.

## Voice commands
Say these as words; they are turned into what they stand for:
- *new line*, *next line*: a line break.
- *new paragraph*, *new verse*, *new chorus*, *new bridge*: an empty line.
- *comma*, *period* or *full stop*, *question mark*, *exclamation mark*, *colon*, *semicolon*, *ellipsis*, *dash*, *hyphen*.
- *open quote*, *close quote*, *open bracket*, *close bracket*, *open paren*, *close paren*.
- *scratch that*: delete the last word. *backspace* or *delete that*: delete one character.

With **Voice Commands** off in Settings, the words are written as spoken.`,
  }),
  article({
    id: 'voice-recorder',
    title: 'Recording ideas',
    summary: 'Keep sung or spoken takes with a song, play them back and transcribe them.',
    categoryId: 'recording',
    keywords: ['record', 'recording', 'recorder', 'take', 'melody', 'transcribe', 'playback', 'audio'],
    related: ['dictation-and-voice-commands', 'metronome', 'microphone-troubleshooting'],
    body: `Record a melody or a spoken line and keep it with the song it belongs to.

## Where
- The **Record** tab beside the editor lists the open song's takes and records new ones.
- **Voice Recorder** in the sidebar is the full-size recorder, with a waveform, the song's metronome and an import button for audio files.

## What you can do with a take
- Play it back, slower or faster, without changing its pitch.
- Rename it; new takes are labelled automatically.
- **Transcribe** it into text with the speech model on this computer.
- Silence at the start and end can be trimmed away.

Recordings are kept on this computer. Whether they stay after you sign out is set by **Keep Recordings After Sign-out**. Song files (.spro) carry their recordings with them: see [Importing and exporting](help:import-export).`,
  }),
  article({
    id: 'metronome',
    title: 'Metronome',
    summary: 'Tempo, accents, swing, count-in and tap tempo.',
    categoryId: 'metronome',
    keywords: ['metronome', 'tempo', 'bpm', 'click', 'tap tempo', 'swing', 'count-in'],
    related: ['voice-recorder'],
    body: `Each song can keep its own metronome settings. Open the metronome in the editor, set the tempo by typing it or by tapping, and choose the time signature, click sound, accents, swing and a count-in. Changes of tempo while it plays take effect on the next beat. The settings are saved with the song.`,
  }),
  article({
    id: 'versions-and-certificates',
    title: 'Versions and proof-of-date certificates',
    summary: 'Compare and restore older lyrics; prove when a version existed.',
    categoryId: 'versions',
    keywords: ['version', 'history', 'restore', 'compare', 'certificate', 'timestamp', 'proof', 'copyright', 'spts'],
    related: ['projects', 'writing-songs'],
    body: `## Version history
Your account keeps numbered versions of each song's lyrics as you save. The **Versions** tab beside the editor lists them: compare any version with the current lyrics, restore it (this saves it as a new version, so nothing is lost), delete it, or pin it to a project.

Settings decide how often a version is kept: **Versions per Song** caps how many are kept, and **Auto-prune Versions** removes the oldest beyond that. Versions pinned in a project are never pruned.

## Proof-of-date certificates
Choose **Timestamp** on a version to have an independent time-stamping authority sign a fingerprint of it. Only the fingerprint is sent; your lyrics stay in your account.

- The certificate is saved as a \`.spts\` file you keep.
- It verifies on its own with standard RFC 3161 tools; the file includes the command to check it.
- **Timestamps** in the sidebar lists all your certificates, even for songs since deleted.

A certificate shows that these lyrics existed at that time. It is evidence, not legal advice.`,
  }),
  article({
    id: 'writing-goals',
    title: 'Writing goals and streaks',
    summary: 'Daily and weekly goals, streaks and milestones.',
    categoryId: 'goals',
    keywords: ['goal', 'goals', 'streak', 'milestone', 'progress', 'words per day'],
    related: ['notifications-and-reminders'],
    body: `Set goals in Settings → Writing Goals: words per day, minutes per day, songs per week and words per week. A goal of 0 is off.

## How words are counted
Every save adds the words it added to the song. Deleting words never takes any away, so editing down costs you nothing. Progress is counted on this computer, for your account; it is not sent anywhere.

## Sessions and streaks
Saves closer together than the session idle timeout belong to one writing session, and the time between them counts as writing time. Your streak is the number of days in a row with words written; a day you have not written on yet does not break it.

## The goals widget
With a goal set or streak tracking on, **Writing goals** shows your progress above your work or in the sidebar. When today's word goal is reached it says so.

## Milestones
Turn on word milestones in Settings → Notifications to be told each time your total passes a multiple of the interval.`,
  }),
  article({
    id: 'themes-and-skins',
    title: 'Themes and skins',
    summary: 'Dark, light or system theme, accent colour and skins.',
    categoryId: 'skins',
    keywords: ['theme', 'dark', 'light', 'skin', 'accent', 'colour', 'color', 'font'],
    related: ['accessibility'],
    body: `Settings → Skins chooses the theme (dark, light or following the system), the accent colour, and the font sizes of the editor and the interface. A skin changes the whole look at once; skins can be saved to and loaded from \`.skn\` files.`,
  }),
  article({
    id: 'import-export',
    title: 'Importing and exporting',
    summary: 'Song files, project bundles, manuscripts, and text from documents and images.',
    categoryId: 'sync',
    keywords: ['import', 'export', 'file', 'spro', 'sproj', 'markdown', 'pdf', 'docx', 'ocr', 'image', 'manuscript'],
    related: ['sync-and-backup', 'projects'],
    body: `## Song files
Export a song as a \`.spro\` file: it carries the lyrics, details and recordings. **Import Song** in Your Songs brings one back as a new song.

## Projects
A project exports as a \`.sproj\` bundle with its songs, pinned takes and recordings, or as a Markdown manuscript (\`.md\`) to read or print.

## Text from documents
**Import File** (in the sidebar while a song is open) reads text from TXT, Markdown, LRC, PDF, DOCX and image files and puts it into the song, replacing or after the current lyrics. Images and scanned PDF pages are read with text recognition that runs on this computer.

Exported file names follow **Export File Name** in Settings.`,
  }),
  article({
    id: 'sync-and-backup',
    title: 'Sync and backup',
    summary: 'How your songs reach your account and your cloud storage.',
    categoryId: 'sync',
    keywords: ['sync', 'backup', 'offline', 'cloud', 'dropbox', 'onedrive', 'google drive', 'conflict'],
    related: ['import-export', 'privacy-and-data'],
    body: `## Sync
Every save is written on this computer first and then sent to your account, so writing never waits for the network. Without a connection, changes wait and are sent when it returns. Songs changed on your other computers arrive in the background. When the same song was edited in two places while offline, **Conflict Resolution** in Settings decides which edit wins.

## Settings
With **Sync Settings** on, your preferences follow you to every computer you sign in on.

## Backups
Settings → Sync & Backup can back your songs up to Dropbox, Microsoft OneDrive or Google Drive: connect the provider, choose a folder, and pick when to back up (on every save, hourly, daily, weekly or only when you ask).`,
  }),
  article({
    id: 'notifications-and-reminders',
    title: 'Notifications and reminders',
    summary: 'Which messages appear, where, and the daily writing reminder.',
    categoryId: 'notifications',
    keywords: ['notification', 'toast', 'reminder', 'weekly report', 'sound', 'milestone'],
    related: ['writing-goals'],
    body: `Short messages appear in a corner of the window for a few seconds. Settings → Notifications decides:
- whether any appear at all (**Notifications**), and which kinds: saves, new versions, sync problems, finished backups, milestones;
- where they appear, for how long, and whether a short tone plays.

## Daily reminder
Turn on the daily writing reminder and set a time such as \`9:00\` or \`21:30\`. Once a day after that time you are reminded to write, as a desktop notification.

## Weekly report
Once a week, on the day you choose, a message sums up the words you wrote and the songs you started that week.`,
  }),
  article({
    id: 'privacy-and-data',
    title: 'Privacy and your data',
    summary: 'What stays on this computer and what goes to your account.',
    categoryId: 'privacy',
    keywords: ['privacy', 'data', 'security', 'sign out', 'inactive', 'delete account', 'export data'],
    related: ['sync-and-backup'],
    body: `- Songs, settings, projects, versions and word-bank entries are kept in your account so they follow you.
- Dictation and transcription run on this computer; audio is not sent anywhere.
- Recordings and writing-goal progress stay on this computer.
- Timestamps send only a fingerprint of a version, never the lyrics.

**Sign Out When Inactive** in Settings signs you out after a time without use.`,
  }),
  article({
    id: 'accessibility',
    title: 'Accessibility',
    summary: 'Keyboard use, font sizes and reduced motion.',
    categoryId: 'accessibility',
    keywords: ['accessibility', 'screen reader', 'keyboard', 'font size', 'contrast', 'motion'],
    related: ['keyboard-shortcuts', 'themes-and-skins'],
    body: `Every control can be reached with the keyboard, and dialogs keep focus inside until closed with \`Escape\`. Font sizes of the editor and the interface are in Settings → Skins. When your system asks for reduced motion, celebrations and other animations stay still.`,
  }),
  article({
    id: 'microphone-troubleshooting',
    title: 'Troubleshooting the microphone',
    summary: 'When dictation or recording hears nothing.',
    categoryId: 'troubleshooting',
    keywords: ['microphone', 'mic', 'no sound', 'not working', 'input device', 'pulseaudio', 'alsa', 'silence'],
    related: ['speech-models', 'dictation-and-voice-commands'],
    body: `## Nothing is heard
1. Check that the microphone is plugged in and not muted in your system's sound settings.
2. In Settings → Recording & Audio, choose the input device explicitly instead of the default.
3. Speak for a second or two: dictation waits for speech to start and end before it writes.

## Speech is cut off or never ends
Voice detection decides when you are speaking. In Settings → Recording & Audio, try the other **Voice Detection** engine, or adjust its sensitivity for a noisy room.

## Other programs
Another program that holds the microphone exclusively can keep it from the app. Close it and try again.

If dictation reports an error, the message says what failed; see also [Speech models](help:speech-models).`,
  }),
  article({
    id: 'speech-models',
    title: 'Speech models',
    summary: 'Downloading, checking and choosing the models dictation uses.',
    categoryId: 'troubleshooting',
    keywords: ['model', 'models', 'download', 'whisper', 'tiny', 'base', 'small', 'processor', 'avx2', 'transcription'],
    related: ['dictation-and-voice-commands', 'microphone-troubleshooting'],
    body: `Dictation and transcription need a speech model on this computer. Settings → Recording & Audio offers three English models to download:
- **tiny.en**, about 78 MB: fastest;
- **base.en**, about 148 MB: a good balance, and the usual choice for dictation;
- **small.en**, about 488 MB: most accurate, for transcribing recordings.

Every download is checked against the model's published size and fingerprint before it is used; a damaged download is discarded, and you can simply download again. A download always starts from the beginning.

## "Voice transcription needs a processor with AVX2"
Speech recognition needs a processor with AVX2 (most made since 2013). On an older one, dictation and transcription are not available; everything else works.`,
  }),
  article({
    id: 'mobile-sync',
    title: 'Writing on your phone',
    summary: 'Using your account on the phone edition.',
    categoryId: 'getting-started',
    keywords: ['phone', 'mobile'],
    platforms: ['mobile'],
    body: `Sign in with the same account to find your songs on your phone.`,
  }),
];

const byCategory = (id: string) => ARTICLES.filter((a) => a.categoryId === id).map((a) => a.id);

export const CATEGORIES: Category[] = [
  ['getting-started', 'Getting Started', 'The first steps.', 'rocket', 1],
  ['editor', 'Writing & the Editor', 'Songs, saving, projects and keys.', 'pen-line', 2],
  ['zezivudiz', 'ZeziVudiz & Word Bank', 'Rhymes and words.', 'book-a', 3],
  ['ai', 'AI Assist', 'The writing assistant.', 'sparkles', 4],
  ['recording', 'Recording & Dictation', 'Speaking and recording.', 'mic', 5],
  ['metronome', 'Metronome', 'Keeping time.', 'timer', 6],
  ['versions', 'Version History', 'Versions and certificates.', 'history', 7],
  ['goals', 'Writing Goals', 'Goals and streaks.', 'target', 8],
  ['skins', 'Skins & Appearance', 'How it looks.', 'palette', 9],
  ['sync', 'Sync, Backup & Export', 'Your songs, everywhere.', 'cloud', 10],
  ['notifications', 'Notifications', 'Messages and reminders.', 'bell', 11],
  ['privacy', 'Privacy & Security', 'Your data.', 'shield', 12],
  ['accessibility', 'Accessibility', 'Using it your way.', 'accessibility', 13],
  ['troubleshooting', 'Troubleshooting', 'When something does not work.', 'life-buoy', 15],
].map(([id, title, description, icon, order]) => ({
  id: id as string,
  slug: id as string,
  title: title as string,
  description: description as string,
  icon: icon as string,
  order: order as number,
  articleIds: byCategory(id as string),
}));
