import { describe, expect, it } from 'vitest';
import { DEFAULT_LABELS, findSections, nextNumberedHeader, relabelHeaders, sectionSuggestions, sectionTag, sectionType, type SectionLabels } from './sections';

const strophe: SectionLabels = { ...DEFAULT_LABELS, verse: 'Strophe' };

describe('section type of a header', () => {
  it.each([
    ['Pre-Chorus', DEFAULT_LABELS, 'pre-chorus'],
    ['prechorus', DEFAULT_LABELS, 'pre-chorus'],
    ['Pre Chorus 2', DEFAULT_LABELS, 'pre-chorus'],
    ['Chorus', DEFAULT_LABELS, 'chorus'],
    [' Chorus ', DEFAULT_LABELS, 'chorus'],
    ['Intro', DEFAULT_LABELS, 'verse'],
    ['Hook', DEFAULT_LABELS, 'unknown'],
    ['Outro', DEFAULT_LABELS, 'outro'],
    ['Strophe 2', strophe, 'verse'],
    ['Strophe 2', DEFAULT_LABELS, 'unknown'],
    // The configured chorus label must not swallow the pre-chorus one that contains it.
    ['Vorrefrain', { ...DEFAULT_LABELS, chorus: 'Refrain', preChorus: 'Vorrefrain' }, 'pre-chorus'],
  ] as const)('[%s]', (inner, labels, type) => expect(sectionType(inner, labels)).toBe(type));
});

describe('findSections', () => {
  it('closes each section at the line before the next header; lines before the first header belong to none', () => {
    const text = 'intro line\n[Verse 1]\na\nb\n  [ Chorus ]  \nc\n[Hook]';
    expect(findSections(text, DEFAULT_LABELS)).toEqual([
      { type: 'verse', label: '[Verse 1]', startLine: 1, endLine: 3 },
      { type: 'chorus', label: '[ Chorus ]', startLine: 4, endLine: 5 },
      { type: 'unknown', label: '[Hook]', startLine: 6, endLine: 6 },
    ]);
  });
  it.each(['no headers at all', '[]', '[a]b', 'x [Verse]', '[Ver]se]'])('%j has no sections', (text) => {
    expect(findSections(text, DEFAULT_LABELS)).toEqual([]);
  });
  it.each([
    [{ type: 'verse', label: '[Verse 2]' }, 'V2'],
    [{ type: 'bridge', label: '[Bridge]' }, 'B'],
    [{ type: 'pre-chorus', label: '[Pre-Chorus 10]' }, 'PC10'],
    [{ type: 'unknown', label: '[Hook 3]' }, '?3'],
  ] as const)('tag of %j', (s, tag) => expect(sectionTag({ ...s, startLine: 0, endLine: 0 })).toBe(tag));
});

describe('numbered headers', () => {
  it.each([
    ['', 'Chorus', '[Chorus]'],
    ['[Chorus]\nla', 'Chorus', '[Chorus 2]'],
    ['[Verse 1]\n[Verse 3]', 'Verse', '[Verse 4]'],
    ['[verse 2]', 'Verse', '[Verse 3]'],
    ['[Verses 9]\n[Verse 1a]', 'Verse', '[Verse]'],
    // Characters that mean something to a regular expression are taken literally.
    ['[V.I.P 2]', 'V.I.P', '[V.I.P 3]'],
    ['[VxIxP 2]', 'V.I.P', '[V.I.P]'],
  ])('%j + %s → %s', (text, label, want) => expect(nextNumberedHeader(text, label)).toBe(want));

  it('relabels a generated song on from the existing headers', () => {
    const existing = '[Verse 1]\na\n[Chorus]\nb';
    const generated = '[Verse]\nx\n[Chorus]\ny\n[Verse 7]\nz\n[Hook]\n[Pre-Chorus]';
    expect(relabelHeaders(generated, DEFAULT_LABELS, existing)).toBe('[Verse 2]\nx\n[Chorus 2]\ny\n[Verse 3]\nz\n[Hook]\n[Pre-Chorus]');
  });
});

describe('section suggestions while a header is typed', () => {
  const at = (marked: string, labels = DEFAULT_LABELS) => sectionSuggestions(marked.replace('|', ''), marked.indexOf('|'), labels);
  it.each([
    ['[ch|', { start: 0, headers: ['[Chorus]'] }],
    ['[|', { start: 0, headers: ['[Verse]', '[Chorus]', '[Pre-Chorus]', '[Bridge]', '[Outro]'] }],
    ['[Verse]\nx\n  [VE|', { start: 12, headers: ['[Verse 2]'] }],
    ['[PRE|', { start: 0, headers: ['[Pre-Chorus]'] }],
    ['[zz|', { start: 0, headers: [] }],
    ['words [ch|', null],
    ['[Chorus]|', null],
    ['[ch|\n', { start: 0, headers: ['[Chorus]'] }],
  ])('%j', (marked, want) => expect(at(marked)).toEqual(want));

  it('offers the configured label', () => {
    expect(at('[|', strophe)?.headers[0]).toBe('[Strophe]');
    expect(at('[Strophe 1]\n[st|', strophe)?.headers).toEqual(['[Strophe 2]']);
  });
});
