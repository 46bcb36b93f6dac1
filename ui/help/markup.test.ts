import { describe, expect, it } from 'vitest';
import { anchorId, parseBody, parseSpans } from './markup';

describe('body blocks', () => {
  it.each([
    ['a blank line', '', [{ type: 'blank' }]],
    ['rules of each character', '---\n  ***  \n_____', [{ type: 'rule' }, { type: 'rule' }, { type: 'rule' }]],
    ['two dashes are text', '--', [{ type: 'paragraph', text: '--' }]],
    ['an image', '![The mic button](/help-assets/mic.png)', [{ type: 'image', alt: 'The mic button', src: '/help-assets/mic.png' }]],
    ['headings of three levels', '# One\n## Two\n### Three', [
      { type: 'heading', level: 1, text: 'One', id: 'one' },
      { type: 'heading', level: 2, text: 'Two', id: 'two' },
      { type: 'heading', level: 3, text: 'Three', id: 'three' },
    ]],
    ['four hashes or no space are text', '#### Deep\n#Tag', [{ type: 'paragraph', text: '#### Deep #Tag' }]],
    ['bullets of each marker', '- a\n* b\n+ c', [
      { type: 'bullet', text: 'a' },
      { type: 'bullet', text: 'b' },
      { type: 'bullet', text: 'c' },
    ]],
    ['ordered items keep their numbers', '3. third\n10. tenth', [
      { type: 'ordered', number: 3, text: 'third' },
      { type: 'ordered', number: 10, text: 'tenth' },
    ]],
    ['a paragraph joins its lines with one space', 'first line\n   second line', [{ type: 'paragraph', text: 'first line second line' }]],
    ['an indented line continues a list item', '- item\n  more of it', [{ type: 'bullet', text: 'item more of it' }]],
    ['an unindented line after a list item starts a paragraph', '- item\nnext', [
      { type: 'bullet', text: 'item' },
      { type: 'paragraph', text: 'next' },
    ]],
    ['a blank line ends the paragraph', 'one\n\ntwo', [
      { type: 'paragraph', text: 'one' },
      { type: 'blank' },
      { type: 'paragraph', text: 'two' },
    ]],
    ['a heading ends the paragraph; an indented line after it is a new one', 'intro\n## Setup\n  indented', [
      { type: 'paragraph', text: 'intro' },
      { type: 'heading', level: 2, text: 'Setup', id: 'setup' },
      { type: 'paragraph', text: 'indented' },
    ]],
  ])('%s', (_name, body, blocks) => {
    expect(parseBody(body)).toEqual(blocks);
  });

  it.each([
    ["What's new?", 'what-s-new'],
    ['  Sync, Backup & Export  ', 'sync-backup-export'],
    ['Ünïcode 2 go', 'n-code-2-go'],
  ])('anchor of %j is %j', (text, id) => {
    expect(anchorId(text)).toBe(id);
  });
});

describe('inline spans', () => {
  it.each([
    ['plain', 'just text', [{ type: 'text', text: 'just text' }]],
    ['bold, italic and code', 'a **big** and *soft* `key`', [
      { type: 'text', text: 'a ' },
      { type: 'bold', text: 'big' },
      { type: 'text', text: ' and ' },
      { type: 'italic', text: 'soft' },
      { type: 'text', text: ' ' },
      { type: 'code', text: 'key' },
    ]],
    ['the shortest spans', '**b** *i* `c`', [
      { type: 'bold', text: 'b' },
      { type: 'text', text: ' ' },
      { type: 'italic', text: 'i' },
      { type: 'text', text: ' ' },
      { type: 'code', text: 'c' },
    ]],
    ['empty markers stay text', '**** and `` alone', [{ type: 'text', text: '**** and `` alone' }]],
    ['nothing is a span inside code', '`**not bold**`', [{ type: 'code', text: '**not bold**' }]],
    ['a link', 'see [Sync](help:sync-backup#backups) now', [
      { type: 'text', text: 'see ' },
      { type: 'link', text: 'Sync', target: 'help:sync-backup#backups' },
      { type: 'text', text: ' now' },
    ]],
    ['brackets without a target are text', '[Verse 1] (softly)', [{ type: 'text', text: '[Verse 1] (softly)' }]],
  ])('%s', (_name, text, spans) => {
    expect(parseSpans(text)).toEqual(spans);
  });
});
