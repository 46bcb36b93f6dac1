// Spoken punctuation, line breaks and edit actions. The table is matched in
// order, so a longer phrase must come before any shorter phrase it contains
// ("new paragraph" before "paragraph", "em dash" before "dash").

export type DictationAction = { type: 'scratch' } | { type: 'backspace'; count: number };

export interface VoiceCommand {
  phrase: string;
  /** Inserted in place of the phrase; absent for rows that act on the lyrics instead. */
  replacement?: string;
  action?: DictationAction;
}

/** One recognised phrase: where it was when found and what took its place ("" for actions). */
export interface VoiceCommandRecord {
  trigger: string;
  replacement: string;
  startIndex: number;
  endIndex: number;
}

export const VOICE_COMMANDS: readonly VoiceCommand[] = [
  { phrase: 'scratch that', action: { type: 'scratch' } },
  { phrase: 'delete that', action: { type: 'backspace', count: 1 } },
  { phrase: 'backspace', action: { type: 'backspace', count: 1 } },
  { phrase: 'new paragraph', replacement: '\n\n' },
  { phrase: 'next paragraph', replacement: '\n\n' },
  { phrase: 'paragraph', replacement: '\n\n' },
  { phrase: 'new line', replacement: '\n' },
  { phrase: 'next line', replacement: '\n' },
  { phrase: 'new verse', replacement: '\n\n' },
  { phrase: 'new chorus', replacement: '\n\n' },
  { phrase: 'new bridge', replacement: '\n\n' },
  { phrase: 'full stop', replacement: '.' },
  { phrase: 'period', replacement: '.' },
  { phrase: 'comma', replacement: ',' },
  { phrase: 'question mark', replacement: '?' },
  { phrase: 'exclamation point', replacement: '!' },
  { phrase: 'exclamation mark', replacement: '!' },
  { phrase: 'colon', replacement: ':' },
  { phrase: 'semicolon', replacement: ';' },
  { phrase: 'ellipsis', replacement: '…' },
  { phrase: 'em dash', replacement: '—' },
  { phrase: 'dash', replacement: '—' },
  { phrase: 'hyphen', replacement: '-' },
  { phrase: 'open quote', replacement: '“' },
  { phrase: 'close quote', replacement: '”' },
  { phrase: 'quote', replacement: '"' },
  { phrase: 'open parenthesis', replacement: '(' },
  { phrase: 'close parenthesis', replacement: ')' },
  { phrase: 'open paren', replacement: '(' },
  { phrase: 'close paren', replacement: ')' },
  { phrase: 'open bracket', replacement: '[' },
  { phrase: 'close bracket', replacement: ']' },
];

// Whole words only, so "comma" never fires inside "commando"; the words of a
// phrase may be split by any spaces the recogniser put between them.
function phraseSource(phrase: string): string {
  return phrase.split(' ').join('[^\\S\\n]+');
}
const patterns = VOICE_COMMANDS.map((c) => {
  const p = phraseSource(c.phrase);
  return {
    command: c,
    find: new RegExp(`\\b${p}\\b`, 'gi'),
    // The recogniser punctuates the pauses around a spoken command ("Hello, new line, world.");
    // that punctuation belongs to the command, not to the lyric.
    punctuated: new RegExp(`[,.]\\s*\\b(${p})\\b[,.]?|\\b(${p})\\s*[,.]`, 'gi'),
  };
});

/** Removes the comma or period the recogniser put around a command phrase. */
export function stripCommandPunctuation(text: string): string {
  let out = text;
  for (const { punctuated } of patterns) {
    out = out.replace(punctuated, (_m, a: string | undefined, b: string | undefined) => ` ${a ?? b} `);
  }
  return out.replace(/ {2,}/g, ' ').trim();
}

export interface VoiceCommandResult {
  text: string;
  actions: DictationAction[];
  commands: VoiceCommandRecord[];
}

export function applyVoiceCommands(input: string): VoiceCommandResult {
  let text = stripCommandPunctuation(input);
  const actions: { action: DictationAction; at: number }[] = [];
  const commands: VoiceCommandRecord[] = [];
  for (const { command, find } of patterns) {
    const matches = [...text.matchAll(find)];
    // From the last match back, so earlier offsets stay valid while the text changes.
    for (let i = matches.length - 1; i >= 0; i--) {
      const m = matches[i]!;
      const start = m.index!;
      const end = start + m[0].length;
      const replacement = command.action ? '' : command.replacement!;
      if (command.action) actions.push({ action: { ...command.action }, at: start });
      commands.push({ trigger: m[0], replacement, startIndex: start, endIndex: end });
      text = text.slice(0, start) + replacement + text.slice(end);
    }
  }
  actions.sort((a, b) => a.at - b.at);
  commands.sort((a, b) => a.startIndex - b.startIndex);
  return { text: tidy(text), actions: actions.map((a) => a.action), commands };
}

/** Puts punctuation against the word it follows, and brackets against the word they open. */
function tidy(text: string): string {
  return text
    .replace(/[ \t]+(?=[.,!?;:…—)}\]])/g, '')
    .replace(/([“({[])[ \t]+/g, '$1')
    .replace(/[ \t]+(?=”)/g, '')
    .replace(/[ \t]*(\n+)[ \t]*/g, '$1')
    .replace(/ {2,}/g, ' ')
    .replace(/ +$/, '');
}

/** The mark the preview flashes for a recognised command. */
export function commandGlyph(c: VoiceCommandRecord): string {
  if (c.replacement === '\n') return '↵';
  if (c.replacement === '\n\n') return '¶';
  if (c.replacement !== '') return c.replacement;
  const t = c.trigger.toLowerCase();
  if (t.includes('scratch')) return '✕';
  if (t.includes('backspace') || t.includes('delete')) return '⌫';
  return c.trigger;
}
