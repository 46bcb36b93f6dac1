// The feedback form's rules and its e-mail fallback, apart from the view.

export type FeedbackCategory = 'bug' | 'idea' | 'question';

export const FEEDBACK_CATEGORIES: { id: FeedbackCategory; label: string }[] = [
  { id: 'bug', label: 'Report a bug' },
  { id: 'idea', label: 'Share an idea' },
  { id: 'question', label: 'Ask a question' },
];

export const MAX_MESSAGE = 5000;

/** Where a message goes when the service cannot take it: a deployment setting. */
export const FEEDBACK_EMAIL: string = (import.meta.env.VITE_SONGLOFT_FEEDBACK_EMAIL as string | undefined) || 'feedback@songloft.example';

export interface Diagnostics {
  platform: 'desktop';
  appVersion: string;
  articleId?: string;
  route?: string;
  locale?: string;
}

export interface FeedbackInput {
  category: FeedbackCategory;
  message: string;
  email?: string;
  diagnostics: Diagnostics;
}

export function canSend(message: string, sending: boolean): boolean {
  const length = message.trim().length;
  return !sending && length >= 1 && length <= MAX_MESSAGE;
}

// Cut to what the service accepts: a long route or locale must not cost the writer their message.
const cut = (s: string | undefined, max: number) => (s ? s.slice(0, max) : undefined);

export function diagnostics(articleId: string | null, route: string, locale: string): Diagnostics {
  const d: Diagnostics = { platform: 'desktop', appVersion: cut(appVersion(), 50)! };
  const a = cut(articleId ?? undefined, 200);
  const r = cut(route, 500);
  const l = cut(locale, 35);
  if (a) d.articleId = a;
  if (r) d.route = r;
  if (l) d.locale = l;
  return d;
}

export function appVersion(): string {
  return (import.meta.env.VITE_SONGLOFT_VERSION as string | undefined) || '0.0.0';
}

export function feedbackInput(category: FeedbackCategory, message: string, email: string, d: Diagnostics): FeedbackInput {
  const input: FeedbackInput = { category, message: message.trim(), diagnostics: d };
  const e = email.trim();
  if (e !== '') input.email = e;
  return input;
}

export function mailtoLink(category: FeedbackCategory, message: string, d: Diagnostics, to = FEEDBACK_EMAIL): string {
  const label = FEEDBACK_CATEGORIES.find((c) => c.id === category)!.label;
  const lines = [message.trim() === '' ? '(no message)' : message, '', '— Diagnostics —', `Platform: ${d.platform}`, `App version: ${d.appVersion}`];
  if (d.articleId) lines.push(`Article: ${d.articleId}`);
  if (d.route) lines.push(`Route: ${d.route}`);
  if (d.locale) lines.push(`Locale: ${d.locale}`);
  return `mailto:${to}?subject=${encodeURIComponent(`[Songloft Zez] ${label}`)}&body=${encodeURIComponent(lines.join('\n'))}`;
}
