import { describe, expect, it } from 'vitest';
import { acceptedText, candidatesOf, inlineRequestAt } from './inline';
import { parseMarkup } from './markup';
import { relabelGenerated } from './relabel';
import { chatInput, songInput, suggestLineInput, type ChatMessage } from './requests';

describe('inline eligibility and mode', () => {
  const verse = 'Streetlights hum on Mercer Lane\n';
  it.each([
    ['end of "I walked alone"', verse + 'I walked alone', null, { mode: 'complete-line', partialLine: 'I walked alone' }],
    ['end of "I walked alone."', verse + 'I walked alone.', null, { mode: 'next-line', partialLine: 'I walked alone.' }],
    ['question, closing quote, trailing space', verse + 'Who said "stay?" ', null, { mode: 'next-line', partialLine: 'Who said "stay?" ' }],
    ['colon then closing bracket', verse + '[Chorus:]', null, { mode: 'next-line', partialLine: '[Chorus:]' }],
    ['two closing characters are too many', verse + 'a (b.)"', null, { mode: 'complete-line', partialLine: 'a (b.)"' }],
    ['blank line', verse, null, { mode: 'next-line' }],
    ['whitespace-only line', verse + '   ', null, { mode: 'next-line' }],
    ['end of a line followed by more lines', 'I walked alone\nthrough the rain', 14, { mode: 'complete-line', partialLine: 'I walked alone' }],
    ['caret in the middle of a line', verse + 'I walked alone', verse.length + 4, null],
    ['too little text', 'I walk', null, null],
    ['seven letters among spaces', ' a b c d e f g ', null, null],
  ] as const)('%s', (_name, text, caret, want) => {
    const at = caret ?? text.length;
    expect(inlineRequestAt(text, at, at)).toEqual(want);
  });

  it('is off with a selection', () => {
    const t = verse + 'I walked alone';
    expect(inlineRequestAt(t, t.length - 5, t.length)).toBeNull();
  });
});

describe('candidates and acceptance', () => {
  it('takes the non-empty suggestions, at most three', () => {
    expect(candidatesOf(['one', '', 'two', '  ', 'three', 'four'])).toEqual(['one', 'two', 'three']);
    expect(candidatesOf(['a', '', 'b', 'c', 'd'])).toHaveLength(3);
  });
  it.each([
    ['complete-line', true, ' in the rain', ' in the rain'],
    ['next-line', true, 'And the rain came down', '\nAnd the rain came down'],
    ['next-line', false, 'And the rain came down', 'And the rain came down'],
  ] as const)('%s, partial non-blank %s', (mode, partial, cand, want) => {
    expect(acceptedText(cand, mode, partial)).toBe(want);
  });
});

describe('chat request', () => {
  const history = (n: number): ChatMessage[] => Array.from({ length: n }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `m${i}` }));
  it('sends the last ten messages of a longer history, the new one included', () => {
    const h = [...history(12), { role: 'user' as const, content: 'new' }];
    const sent = chatInput(h, '', {}, '').messages;
    expect(sent).toHaveLength(10);
    expect(sent.at(-1)!.content).toBe('new');
    expect(sent[0]!.content).toBe('m3');
  });
  it('sends only the last 2,000 characters of 5,000-character lyrics', () => {
    const lyrics = 'a'.repeat(3000) + 'b'.repeat(2000);
    expect(chatInput(history(1), lyrics, {}, '').currentLyrics).toBe('b'.repeat(2000));
  });
  it('leaves unset metadata and an empty language out', () => {
    expect(chatInput(history(1), 'x', { genre: '', bpm: 90 }, '')).toEqual({ messages: history(1), bpm: 90, currentLyrics: 'x' });
    expect(suggestLineInput('x', { genre: 'Folk', key: 'G' }, 'dark', 'French')).toEqual({ lyrics: 'x', genre: 'Folk', key: 'G', tone: 'dark', preferredLanguage: 'French' });
  });
});

describe('song generation input', () => {
  it.each([
    ['all empty, song without genre', { genre: '', mood: '', theme: '', style: '' }, {}, { genre: 'pop', mood: 'emotional', theme: 'love' }],
    ['all empty, song genre', { genre: ' ', mood: '', theme: '', style: '  ' }, { genre: 'Folk' }, { genre: 'Folk', mood: 'emotional', theme: 'love' }],
    ['filled', { genre: 'Soul', mood: 'hopeful', theme: 'home', style: 'late-night radio' }, { genre: 'Folk' }, { genre: 'Soul', mood: 'hopeful', theme: 'home', style: 'late-night radio' }],
  ])('%s', (_n, form, meta, want) => {
    const input = songInput(form, meta, '');
    expect(input).toMatchObject(want);
    expect('style' in input).toBe('style' in want);
    expect(input.structure).toEqual(['verse', 'chorus', 'verse', 'chorus', 'bridge', 'chorus']);
  });
});

describe('relabelling generated sections', () => {
  it.each([
    ['empty lyrics keep the labels', '', '[Verse]\na\n[Chorus]\nb', '[Verse]\na\n[Chorus]\nb'],
    ['a second verse in the same text', '', '[Verse]\na\n[Chorus]\nb\n[Verse]\nc', '[Verse]\na\n[Chorus]\nb\n[Verse 2]\nc'],
    ['after a numbered verse and a plain chorus', '[Verse 1]\nx\n[Chorus]\ny', '[Verse 1]\na\n[Chorus]\nb', '[Verse 2]\na\n[Chorus 2]\nb'],
    ['numbers follow the highest used', '[Verse 3]\nx\n(Verse)\n', '[verse 1]\na', '[Verse 4]\na'],
    ['pre-chorus is its own kind; intro and others stay', '[Chorus]\n', '[Intro]\n[Pre-Chorus]\n[Chorus]\n[Hook]\nnot [Verse] here', '[Intro]\n[Pre-Chorus]\n[Chorus 2]\n[Hook]\nnot [Verse] here'],
    ['outro and bridge', '[Bridge]\n[Outro 2]', '[Bridge]\n[Outro]', '[Bridge 2]\n[Outro 3]'],
  ])('%s', (_n, lyrics, generated, want) => {
    expect(relabelGenerated(lyrics, generated)).toBe(want);
  });
});

describe('markup', () => {
  it.each([
    ['', [{ kind: 'gap' }]],
    ['  ---  ', [{ kind: 'rule' }]],
    ['***', [{ kind: 'rule' }]],
    ['__', [{ kind: 'paragraph', inline: [{ kind: 'text', text: '__' }] }]],
    ['# Big', [{ kind: 'heading', level: 1, inline: [{ kind: 'text', text: 'Big' }] }]],
    ['### Small', [{ kind: 'heading', level: 3, inline: [{ kind: 'text', text: 'Small' }] }]],
    ['#### Four', [{ kind: 'paragraph', inline: [{ kind: 'text', text: '#### Four' }] }]],
    ['+ item', [{ kind: 'bullet', inline: [{ kind: 'text', text: 'item' }] }]],
    ['* item', [{ kind: 'bullet', inline: [{ kind: 'text', text: 'item' }] }]],
    ['12. twelfth', [{ kind: 'numbered', n: '12', inline: [{ kind: 'text', text: 'twelfth' }] }]],
    [
      'Try **bold**, *soft* and `ABAB`.',
      [{ kind: 'paragraph', inline: [{ kind: 'text', text: 'Try ' }, { kind: 'bold', text: 'bold' }, { kind: 'text', text: ', ' }, { kind: 'italic', text: 'soft' }, { kind: 'text', text: ' and ' }, { kind: 'code', text: 'ABAB' }, { kind: 'text', text: '.' }] }],
    ],
    ['2 * 3 * 4', [{ kind: 'paragraph', inline: [{ kind: 'text', text: '2 * 3 * 4' }] }]],
  ])('%j', (text, want) => {
    expect(parseMarkup(text)).toEqual(want);
  });
});
