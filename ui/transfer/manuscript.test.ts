import { describe, expect, it } from 'vitest';
import { renderManuscript } from './manuscript';

// Plain counts, enough to show the totals add up per exported lyric.
const count = (lyrics: string) => ({
  words: lyrics.split(/\s+/).filter(Boolean).length,
  lines: lyrics === '' ? 0 : lyrics.split('\n').filter((l) => l.trim() !== '').length,
});

describe('manuscript', () => {
  it('renders a small album', () => {
    const md = renderManuscript(
      { name: 'Night Drive', type: 'album', description: 'Songs for the road' },
      [
        { position: 1, song: { title: '', lyrics: 'Engine hum\nhighway light', bpm: 98, key: 'E', genre: 'Synth' }, pinned: { versionNumber: 2, lyrics: 'Engine hum\nhighway light\nall night' } },
        { position: 0, song: { title: 'Ignition', lyrics: 'Turn the key', genre: 'Pop' } },
      ],
      { includeMetadata: true, typeLabel: 'Album', count },
    );
    expect(md).toBe(
      [
        '# Night Drive',
        '*Album* · Songs for the road · 2 items',
        '## Track 1: Ignition',
        '*Pop*',
        'Turn the key',
        '## Track 2: Untitled',
        '*Key: E · 98 BPM · Synth*',
        'Engine hum\nhighway light\nall night',
        '---',
        '*2 items · 9 words · 4 lines*',
      ].join('\n\n') + '\n',
    );
  });

  it.each([
    ['book', '## Chapter 1: One'],
    ['setlist', '## 1. One'],
    ['other', '## One'],
  ])('heads a %s entry as %s, without metadata when the setting is off', (type, head) => {
    const md = renderManuscript({ name: 'P', type, description: null }, [{ song: { title: 'One', lyrics: 'word', bpm: 100 } }], {
      includeMetadata: false,
      typeLabel: 'X',
      count,
    });
    expect(md).toBe(`# P\n\n*X* · 1 item\n\n${head}\n\nword\n\n---\n\n*1 item · 1 word · 1 line*\n`);
  });
});
