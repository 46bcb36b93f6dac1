// Help search: every term scores each field of an article it occurs in, with
// titles counting most and body text least.
import { headingTexts } from './markup';
import type { Article, HelpPlatform } from './types';

export type MatchField = 'title' | 'keyword' | 'summary' | 'heading' | 'body';

export interface SearchResult {
  article: Article;
  score: number;
  matchedOn: MatchField;
}

const WEIGHTS: [MatchField, number][] = [
  ['title', 10],
  ['keyword', 8],
  ['summary', 5],
  ['heading', 4],
  ['body', 2],
];

export const MATCH_LABELS: Record<MatchField, string> = {
  title: 'Title',
  keyword: 'Keyword',
  summary: 'Summary',
  heading: 'Heading',
  body: 'Content',
};

export function searchTerms(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((t) => t !== '');
}

export function searchArticles(articles: readonly Article[], query: string, platform: HelpPlatform): SearchResult[] {
  const terms = searchTerms(query);
  if (terms.length === 0) return [];
  const results: SearchResult[] = [];
  for (const article of articles) {
    if (!article.platforms.includes(platform)) continue;
    const fields: Record<MatchField, string[]> = {
      title: [article.title.toLowerCase()],
      keyword: article.keywords.map((k) => k.toLowerCase()),
      summary: [article.summary.toLowerCase()],
      heading: headingTexts(article.body).map((h) => h.toLowerCase()),
      body: [article.body.toLowerCase()],
    };
    let score = 0;
    let best: [MatchField, number] | null = null;
    for (const term of terms) {
      for (const [field, weight] of WEIGHTS) {
        if (!fields[field].some((text) => text.includes(term))) continue;
        score += weight;
        if (best === null || weight > best[1]) best = [field, weight];
      }
    }
    if (score > 0 && best) results.push({ article, score, matchedOn: best[0] });
  }
  return results.sort((a, b) => b.score - a.score || a.article.title.localeCompare(b.article.title));
}
