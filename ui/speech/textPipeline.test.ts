// The text steps between the recogniser and the lyric: clean-up, the prompt
// echo, the spoken commands and the whole final pipeline.
import { describe, expect, it } from 'vitest';
import { cleanTranscript } from './cleanTranscript';
import { finalizeTranscript } from './finalizeTranscript';
import { DICTATION_PROMPT, isPromptEcho } from './prompt';
import { applyVoiceCommands, commandGlyph, stripCommandPunctuation, VOICE_COMMANDS } from './voiceCommands';

describe('cleanTranscript', () => {
  it.each([
    ['[BLANK_AUDIO]', ''],
    [' [Music] ', ''],
    ['(applause)', ''],
    ['[LAUGHTER] hello (noise) there [silence]', 'hello there'],
    // Not an annotation: only the listed words in brackets go.
    ['[Chorus] (softly)', '[Chorus] (softly)'],
    ['  a \t  b  ', 'a b'],
    ['one  \n   two', 'one\ntwo'],
    ['one\n\n\n\ntwo', 'one\n\ntwo'],
    ['\n\n', '\n\n'],
    ['...', ''],
    ['- ?', ''],
    ['7', '7'],
    ['café', 'café'],
    ['¿', '¿'],
  ])('%j → %j', (raw, want) => expect(cleanTranscript(raw)).toBe(want));
});

describe('isPromptEcho', () => {
  it.each([
    ["Okay, here's the next part.", true],
    ['okay HERE S the next', true],
    [DICTATION_PROMPT, true],
    ["It starts soft", false],
    ['Okay, here', false],
    // The apostrophe splits it into three words: too short to call an echo.
    ["Okay here's", false],
    // A prefix of a word is not the word.
    ["Okay, here's the nex", false],
    ["Okay, here's the next part of my song", false],
    ['', false],
  ])('%j → %s', (text, want) => expect(isPromptEcho(text)).toBe(want));
});

describe('VOICE_COMMANDS', () => {
  it('keeps every longer phrase before the shorter phrases it contains', () => {
    const phrases = VOICE_COMMANDS.map((c) => c.phrase);
    for (const [i, p] of phrases.entries()) {
      for (const [j, q] of phrases.entries()) {
        if (i !== j && new RegExp(`\\b${q}\\b`).test(p)) expect(i, `${p} before ${q}`).toBeLessThan(j);
      }
    }
    expect(phrases).toEqual([
      'scratch that', 'delete that', 'backspace', 'new paragraph', 'next paragraph', 'paragraph', 'new line', 'next line',
      'new verse', 'new chorus', 'new bridge', 'full stop', 'period', 'comma', 'question mark', 'exclamation point',
      'exclamation mark', 'colon', 'semicolon', 'ellipsis', 'em dash', 'dash', 'hyphen', 'open quote', 'close quote',
      'quote', 'open parenthesis', 'close parenthesis', 'open paren', 'close paren', 'open bracket', 'close bracket',
    ]);
  });

  // Every row spoken between two words: what it leaves in the text, and its command record.
  it.each([
    ['new paragraph', 'one\n\ntwo'],
    ['next paragraph', 'one\n\ntwo'],
    ['paragraph', 'one\n\ntwo'],
    ['new line', 'one\ntwo'],
    ['next line', 'one\ntwo'],
    ['new verse', 'one\n\ntwo'],
    ['new chorus', 'one\n\ntwo'],
    ['new bridge', 'one\n\ntwo'],
    ['full stop', 'one. two'],
    ['period', 'one. two'],
    ['comma', 'one, two'],
    ['question mark', 'one? two'],
    ['exclamation point', 'one! two'],
    ['exclamation mark', 'one! two'],
    ['colon', 'one: two'],
    ['semicolon', 'one; two'],
    ['ellipsis', 'one… two'],
    ['em dash', 'one— two'],
    ['dash', 'one— two'],
    ['hyphen', 'one - two'],
    ['open quote', 'one “two'],
    ['close quote', 'one” two'],
    ['quote', 'one " two'],
    ['open parenthesis', 'one (two'],
    ['close parenthesis', 'one) two'],
    ['open paren', 'one (two'],
    ['close paren', 'one) two'],
    ['open bracket', 'one [two'],
    ['close bracket', 'one] two'],
  ])('"one %s two" → %j', (phrase, want) => {
    const r = applyVoiceCommands(`one ${phrase} two`);
    expect(r.text).toBe(want);
    expect(r.actions).toEqual([]);
    const row = VOICE_COMMANDS.find((c) => c.phrase === phrase)!;
    expect(r.commands).toEqual([{ trigger: phrase, replacement: row.replacement, startIndex: 4, endIndex: 4 + phrase.length }]);
  });

  it.each([
    ['scratch that', { type: 'scratch' }],
    ['delete that', { type: 'backspace', count: 1 }],
    ['backspace', { type: 'backspace', count: 1 }],
  ])('"%s" is an action and leaves no text', (phrase, action) => {
    const r = applyVoiceCommands(`one ${phrase} two`);
    expect(r.text).toBe('one two');
    expect(r.actions).toEqual([action]);
    expect(r.commands).toEqual([{ trigger: phrase, replacement: '', startIndex: 4, endIndex: 4 + phrase.length }]);
  });
});

describe('applyVoiceCommands', () => {
  it('turns the spoken example into punctuation and a line break, commands in text order', () => {
    const r = applyVoiceCommands('hello comma new line world period');
    expect(r.text).toBe('hello,\nworld.');
    expect(r.commands.map((c) => c.trigger)).toEqual(['comma', 'new line', 'period']);
    expect(applyVoiceCommands('one dash two').text).toBe('one— two');
  });

  it('matches whole words in any case, and never inside a longer word', () => {
    expect(applyVoiceCommands('Comma COMMA commando').text).toBe(',, commando');
    expect(applyVoiceCommands('the dashboard periodic').text).toBe('the dashboard periodic');
    expect(applyVoiceCommands('New Line').commands[0]!.trigger).toBe('New Line');
  });

  it('takes the longer phrase when a shorter one is inside it', () => {
    expect(applyVoiceCommands('a new paragraph b').commands.map((c) => c.trigger)).toEqual(['new paragraph']);
    expect(applyVoiceCommands('a em dash b').text).toBe('a— b');
    expect(applyVoiceCommands('say open quote hi close quote').text).toBe('say “hi”');
  });

  it('removes the punctuation the recogniser put around a command', () => {
    expect(stripCommandPunctuation('Hello, new line, world.')).toBe('Hello new line world.');
    expect(stripCommandPunctuation('Scratch that.')).toBe('Scratch that');
    expect(stripCommandPunctuation('one. Comma two')).toBe('one Comma two');
    expect(applyVoiceCommands('Hello, new line, world.').text).toBe('Hello\nworld.');
  });

  it('orders actions as spoken', () => {
    const r = applyVoiceCommands('backspace a scratch that b delete that');
    expect(r.actions).toEqual([{ type: 'backspace', count: 1 }, { type: 'scratch' }, { type: 'backspace', count: 1 }]);
  });

  it('tidies spaces around marks and brackets but not around a straight quote', () => {
    expect(applyVoiceCommands('wait ellipsis open paren soft close paren').text).toBe('wait… (soft)');
    expect(applyVoiceCommands('a quote b').text).toBe('a " b');
    expect(applyVoiceCommands('end period  ').text).toBe('end.');
  });
});

describe('commandGlyph', () => {
  it.each([
    [{ trigger: 'new line', replacement: '\n' }, '↵'],
    [{ trigger: 'paragraph', replacement: '\n\n' }, '¶'],
    [{ trigger: 'comma', replacement: ',' }, ','],
    [{ trigger: 'Scratch that', replacement: '' }, '✕'],
    [{ trigger: 'backspace', replacement: '' }, '⌫'],
    [{ trigger: 'Delete that', replacement: '' }, '⌫'],
    [{ trigger: 'other', replacement: '' }, 'other'],
  ])('%j → %s', (c, want) => expect(commandGlyph({ ...c, startIndex: 0, endIndex: 0 })).toBe(want));
});

describe('finalizeTranscript', () => {
  it.each([
    ['[BLANK_AUDIO]', undefined, { text: '', actions: [], commands: 0 }],
    [' [Music] ', undefined, { text: '', actions: [], commands: 0 }],
    ["Okay, here's the next part.", undefined, { text: '', actions: [], commands: 0 }],
    ['Okay, here', undefined, { text: 'Okay, here', actions: [], commands: 0 }],
    ['Hello, new line, world.', undefined, { text: 'Hello\nworld.', actions: [], commands: 1 }],
    ['Scratch that.', undefined, { text: '', actions: [{ type: 'scratch' }], commands: 1 }],
    ['new line please', false, { text: 'new line please', actions: [], commands: 0 }],
    // Only exactly false turns commands off.
    ['new line please', undefined, { text: '\nplease', actions: [], commands: 1 }],
  ] as const)('%j (commands %s)', (raw, enable, want) => {
    const r = finalizeTranscript(raw, { enableVoiceCommands: enable });
    expect({ text: r.text, actions: r.actions, commands: r.commands.length }).toEqual(want);
  });
});
