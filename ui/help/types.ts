// The records the help centre's content is written in.

export type HelpPlatform = 'web' | 'desktop' | 'mobile';

/** This edition: only articles written for it are shown, searched or linked. */
export const PLATFORM: HelpPlatform = 'desktop';

export interface Category {
  id: string;
  slug: string;
  title: string;
  description: string;
  icon: string;
  order: number;
  articleIds: string[];
}

export interface Screenshot {
  platform: HelpPlatform;
  assetKey: string;
  alt: string;
  caption?: string;
}

export interface Article {
  id: string;
  slug: string;
  title: string;
  summary: string;
  categoryId: string;
  keywords: string[];
  platforms: HelpPlatform[];
  body: string;
  screenshots: Screenshot[];
  related: string[];
}
