import { describe, expect, it } from 'vitest';
import { ARTICLES } from './articles';
import { searchArticles } from './search';
import type { Article } from './types';

const article = (id: string, over: Partial<Article>): Article => ({
  id,
  slug: id,
  title: id,
  summary: '',
  categoryId: 'c',
  keywords: [],
  platforms: ['desktop'],
  body: '',
  screenshots: [],
  related: [],
  ...over,
});

const fixture: Article[] = [
  article('everywhere', { title: 'The Word Bank', keywords: ['saved words'], summary: 'Keep words in a bank.', body: '## Your word bank\nWords wait in the bank.' }),
  article('body-only', { title: 'Exports', summary: 'Files.', body: 'Put a word in the bank first.' }),
  article('title-keyword', { title: 'Rhymes', keywords: ['rhyme dictionary'] }),
  article('mobile-only', { title: 'Word bank on the phone', platforms: ['mobile'] }),
  article('heading', { title: 'Alpha', body: '# Bank holidays' }),
  article('tie-b', { title: 'Beta', summary: 'a bank' }),
  article('tie-a', { title: 'Able', summary: 'a bank' }),
];

const rows = (query: string) => searchArticles(fixture, query, 'desktop').map((r) => [r.article.id, r.score, r.matchedOn]);

describe('search scoring', () => {
  it('scores every field each term occurs in, and orders by score then title', () => {
    expect(rows('word bank')).toEqual([
      // word: title 10, keyword 8, summary 5, heading 4, body 2; bank: all but the keyword.
      ['everywhere', 50, 'title'],
      ['heading', 6, 'heading'],
      ['tie-a', 5, 'summary'],
      ['tie-b', 5, 'summary'],
      // Only in the body: 2 per term, shown as "Content".
      ['body-only', 4, 'body'],
    ]);
  });

  it.each([
    ['a title and a keyword give 18 and "Title"', 'rhyme', [['title-keyword', 18, 'title']]],
    ['upper case in the query is ignored', 'RHYME', [['title-keyword', 18, 'title']]],
    ['a keyword alone is "Keyword"', 'dictionary', [['title-keyword', 8, 'keyword']]],
    ['white space only finds nothing', '   ', []],
    ['an unknown word finds nothing', 'zzz', []],
  ])('%s', (_name, query, expected) => {
    expect(rows(query)).toEqual(expected);
  });

  it('never lists an article of another platform', () => {
    expect(rows('phone')).toEqual([]);
  });
});

describe('the shipped articles', () => {
  it('find the rhyme article first for "rhyme"', () => {
    const [first] = searchArticles(ARTICLES, 'rhyme', 'desktop');
    expect(first?.article.id).toBe('writing-with-rhymes');
    expect(first?.matchedOn).toBe('title');
  });
});
