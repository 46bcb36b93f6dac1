import { describe, expect, it } from 'vitest';
import { canSend, diagnostics, feedbackInput, mailtoLink } from './feedback';

describe('feedback rules', () => {
  it.each([
    ['one character', 'x', false, true],
    ['5,000 characters', 'x'.repeat(5000), false, true],
    ['5,000 after trimming the spaces around', `  ${'x'.repeat(5000)}  `, false, true],
    ['5,001 characters', 'x'.repeat(5001), false, false],
    ['spaces only', '   \n\t ', false, false],
    ['while sending', 'hello', true, false],
  ])('%s', (_name, message, sending, ok) => {
    expect(canSend(message, sending)).toBe(ok);
  });

  it('trims the message and the e-mail and leaves an empty e-mail out', () => {
    const d = diagnostics(null, '/', 'en-GB');
    expect(feedbackInput('idea', '  more rhymes \n', '  ', d)).toEqual({ category: 'idea', message: 'more rhymes', diagnostics: d });
    expect(feedbackInput('bug', 'x', ' me@example.test ', d).email).toBe('me@example.test');
  });

  it('cuts diagnostics to what the service accepts and leaves absent ones out', () => {
    const d = diagnostics('a'.repeat(300), `/${'r'.repeat(600)}`, 'x'.repeat(40));
    expect([d.articleId!.length, d.route!.length, d.locale!.length]).toEqual([200, 500, 35]);
    expect(diagnostics(null, '', '')).toEqual({ platform: 'desktop', appVersion: expect.any(String) });
  });
});

describe('the e-mail fallback', () => {
  const decode = (link: string) => {
    const url = new URL(link);
    return { to: url.pathname, subject: url.searchParams.get('subject'), body: url.searchParams.get('body') };
  };

  it('addresses the category and carries the message and diagnostics, one per line', () => {
    const link = mailtoLink('bug', 'Crash & burn? 100%', { platform: 'desktop', appVersion: '1.2.3', articleId: 'speech-models', route: '/', locale: 'de-DE' }, 'fb@example.test');
    expect(link.startsWith('mailto:fb@example.test?subject=%5BSongloft%20Zez%5D%20Report%20a%20bug&body=')).toBe(true);
    expect(decode(link)).toEqual({
      to: 'fb@example.test',
      subject: '[Songloft Zez] Report a bug',
      body: 'Crash & burn? 100%\n\n— Diagnostics —\nPlatform: desktop\nApp version: 1.2.3\nArticle: speech-models\nRoute: /\nLocale: de-DE',
    });
  });

  it('says so when there is no message and skips absent diagnostics', () => {
    expect(decode(mailtoLink('question', '  ', { platform: 'desktop', appVersion: '1.0.0' }, 'fb@example.test')).body).toBe(
      '(no message)\n\n— Diagnostics —\nPlatform: desktop\nApp version: 1.0.0',
    );
  });
});
