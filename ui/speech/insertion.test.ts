import { describe, expect, it } from 'vitest';
import { backspaceAt, insertDictatedText, joinDictatedText, lowercaseContinuation, scratchWord } from './insertion';

describe('insertDictatedText at the end of the lyrics', () => {
  it.each([
    // duplicate punctuation
    ['Hello.', '. And', 'Hello. And'],
    ['Hello.', '.', 'Hello.'],
    ['Hello. ', '.', 'Hello.'],
    ['Hello', '.', 'Hello.'],
    ['word', ', and more', 'word, and more'],
    // continuation and capitals
    ['I walked', 'The end', 'I walked the end'],
    ['I walked.', 'The end', 'I walked. The end'],
    ['I walked,', 'The end', 'I walked, the end'],
    ['I walked —', 'Then', 'I walked — then'],
    ['well-', 'Known', 'well- known'],
    ['and', 'I walked', 'and I walked'],
    ["and", "I'm here", "and I'm here"],
    ['and', 'I’ll go', 'and I’ll go'],
    ['and', 'It goes', 'and it goes'],
    ['to the', 'USA', 'to the USA'],
    ['to the', 'A band', 'to the a band'],
    ['seven', '8 Days', 'seven 8 Days'],
    // spacing
    ['Verse\n', 'The end', 'Verse\nThe end'],
    ['', 'The end', 'The end'],
    ['(', 'Oh', '(Oh'],
    ['say “', 'Hi', 'say “Hi'],
    ['word   ', 'more', 'word more'],
    ['word \t ', '\tmore  ', 'word more'],
    ['word', '\nmore', 'word\nmore'],
    ['word', ') done', 'word) done'],
    // nothing to insert: nothing trimmed either
    ['word   ', '  ', 'word   '],
  ])('%j + %j → %j', (before, text, want) => {
    const r = insertDictatedText(before, before.length, before.length, text);
    expect(r.text).toBe(want);
    expect(r.caret).toBe(want.length);
  });

  it('inserts in the middle, replaces a selection, and leaves what follows untouched', () => {
    expect(insertDictatedText('one three', 3, 3, 'Two')).toEqual({ text: 'one two three', caret: 7 });
    expect(insertDictatedText('one XX three', 4, 6, 'two')).toEqual({ text: 'one two three', caret: 7 });
    expect(insertDictatedText('ab', -5, 99, 'Cd')).toEqual({ text: 'Cd', caret: 2 });
    expect(insertDictatedText('ab', 2, 1, 'c')).toEqual({ text: 'ab c', caret: 4 });
  });

  it('joinDictatedText reports the kept head and the insertion apart', () => {
    expect(joinDictatedText('Hi  ', 'There')).toEqual({ before: 'Hi', insertion: ' there' });
  });

  it('lowercaseContinuation keeps I and acronyms', () => {
    expect(['The', 'I', "I'd", 'NASA', 'A', 'Éclair'].map(lowercaseContinuation)).toEqual(['the', 'I', "I'd", 'NASA', 'a', 'éclair']);
  });
});

describe('scratchWord and backspaceAt', () => {
  it.each([
    ['one two', -1, { text: 'one ', caret: 4 }],
    ['one two  ', -1, { text: 'one   ', caret: 4 }],
    ['one two three', 7, { text: 'one  three', caret: 4 }],
    ['one\ntwo', -1, { text: 'one\n', caret: 4 }],
    ['   ', -1, null],
    ['', -1, null],
    ['one two', 0, null],
  ])('scratch %j at %d', (text, cursor, want) => expect(scratchWord(text, cursor)).toEqual(want));

  it.each([
    ['abc', -1, 1, { text: 'ab', caret: 2 }],
    ['abc', 1, 1, { text: 'bc', caret: 0 }],
    ['abc', 2, 5, { text: 'c', caret: 0 }],
    ['', -1, 1, { text: '', caret: 0 }],
  ])('backspace %j at %d by %d', (text, cursor, count, want) => expect(backspaceAt(text, cursor, count)).toEqual(want));
});
