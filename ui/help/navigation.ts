// Which articles and categories this edition lists, and where the dialog opens.
import { ARTICLES, CATEGORIES } from './articles';
import { PLATFORM, type Article, type Category, type HelpPlatform } from './types';

export type Selection = { kind: 'article'; id: string } | { kind: 'settings' } | { kind: 'feedback' } | null;

export interface NavCategory {
  category: Category;
  articles: Article[];
}

export function navigation(categories = CATEGORIES, articles = ARTICLES, platform: HelpPlatform = PLATFORM): NavCategory[] {
  const byId = new Map(articles.map((a) => [a.id, a]));
  return [...categories]
    .sort((a, b) => a.order - b.order)
    .map((category) => ({
      category,
      articles: category.articleIds.map((id) => byId.get(id)).filter((a): a is Article => a !== undefined && a.platforms.includes(platform)),
    }))
    .filter((c) => c.articles.length > 0);
}

export function findArticle(id: string | undefined, articles = ARTICLES, platform: HelpPlatform = PLATFORM): Article | null {
  if (id === undefined) return null;
  return articles.find((a) => a.id === id && a.platforms.includes(platform)) ?? null;
}

/** The requested article when this edition has it, else the first one listed. */
export function initialSelection(articleId: string | undefined, nav = navigation()): Selection {
  const asked = findArticle(articleId);
  if (asked) return { kind: 'article', id: asked.id };
  const first = nav[0]?.articles[0];
  return first ? { kind: 'article', id: first.id } : null;
}
