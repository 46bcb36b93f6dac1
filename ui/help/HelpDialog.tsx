// "Help & Feedback": articles by category, search, the settings reference and
// the feedback form. Loaded only when first opened.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { openExternal } from '../platform/opener';
import { REFERENCE_COLUMNS, settingsReference } from '../settings/registry';
import { ArticleBody } from './ArticleBody';
import { FeedbackForm } from './FeedbackForm';
import { findArticle, initialSelection, navigation, type Selection } from './navigation';
import type { HelpRequest } from './request';
import { MATCH_LABELS, searchArticles } from './search';
import { PLATFORM, type Article } from './types';
import { ARTICLES } from './articles';
import './HelpDialog.css';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

export interface Shortcut {
  keys: string;
  action: string;
}

/** The article whose list of keys is the workspace's own, handed in by the shell. */
export const SHORTCUTS_ARTICLE = 'keyboard-shortcuts';

export default function HelpDialog({ request, onClose, shortcuts = [] }: { request: HelpRequest; onClose: () => void; shortcuts?: Shortcut[] }) {
  const nav = useMemo(() => navigation(), []);
  const [selection, setSelection] = useState<Selection>(() => initialSelection(request.articleId, nav));
  // Where the next shown article should be scrolled to; taken once it has been shown.
  const anchor = useRef<string | undefined>(findArticle(request.articleId) ? request.anchor : undefined);
  const [query, setQuery] = useState('');
  // The article open when "Send feedback" was chosen, sent along with the feedback.
  const [feedbackArticle, setFeedbackArticle] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // A new request while open (another view asking for another article) starts over.
  const shown = useRef(request);
  useEffect(() => {
    if (shown.current === request) return;
    shown.current = request;
    anchor.current = findArticle(request.articleId) ? request.anchor : undefined;
    setSelection(initialSelection(request.articleId, nav));
    setQuery('');
  }, [request, nav]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    search.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeRef.current();
      } else if (e.key === 'Tab' && box.current) {
        const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
        if (items.length === 0) return;
        const i = items.indexOf(document.activeElement as HTMLElement);
        e.preventDefault();
        const to = i < 0 ? 0 : e.shiftKey ? (i === 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
        items[to]!.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, []);

  const openArticle = (id: string, to?: string) => {
    const a = findArticle(id);
    if (!a) return;
    anchor.current = to;
    setSelection({ kind: 'article', id: a.id });
    setQuery('');
  };

  // Once the article is on screen, bring the requested heading to the top, once.
  useLayoutEffect(() => {
    if (selection?.kind !== 'article') return;
    const pane = content.current;
    if (!pane) return;
    const to = anchor.current;
    anchor.current = undefined;
    const target = to === undefined ? undefined : [...pane.querySelectorAll<HTMLElement>('[id]')].find((el) => el.id === to);
    if (target) pane.scrollTop += target.getBoundingClientRect().top - pane.getBoundingClientRect().top;
    else pane.scrollTop = 0;
  }, [selection]);

  const results = useMemo(() => (query.trim() === '' ? null : searchArticles(ARTICLES, query, PLATFORM)), [query]);
  const current = selection?.kind === 'article' ? findArticle(selection.id) : null;

  return (
    <div className="modal-backdrop help-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="help-dialog" role="dialog" aria-modal="true" aria-labelledby="help-title" data-testid="help.dialog">
        <header className="help-header">
          <h2 id="help-title">Help &amp; Feedback</h2>
          <input
            ref={search}
            type="search"
            className="help-search"
            placeholder="Search help…"
            aria-label="Search help"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            data-testid="help.search"
          />
          <button type="button" className="help-close" onClick={onClose} title="Close (Esc)" aria-label="Close (Esc)" data-testid="help.close">
            ×
          </button>
        </header>
        <div className="help-body">
          <nav className="help-nav" aria-label="Help topics">
            {results === null ? (
              <>
                {nav.map(({ category, articles }) => (
                  <section key={category.id} className="help-nav-group">
                    <h3>{category.title}</h3>
                    <ul>
                      {articles.map((a) => (
                        <NavItem key={a.id} active={current?.id === a.id} onClick={() => openArticle(a.id)} testId={`help.nav.${a.id}`}>
                          {a.title}
                        </NavItem>
                      ))}
                    </ul>
                  </section>
                ))}
                <section className="help-nav-group">
                  <h3>Reference</h3>
                  <ul>
                    <NavItem active={selection?.kind === 'settings'} onClick={() => setSelection({ kind: 'settings' })} testId="help.nav.settings">
                      Settings reference
                    </NavItem>
                  </ul>
                </section>
                <section className="help-nav-group">
                  <h3>Feedback</h3>
                  <ul>
                    <NavItem
                      active={selection?.kind === 'feedback'}
                      onClick={() => {
                        setFeedbackArticle(current?.id ?? null);
                        setSelection({ kind: 'feedback' });
                      }}
                      testId="help.nav.feedback"
                    >
                      Send feedback
                    </NavItem>
                  </ul>
                </section>
              </>
            ) : results.length === 0 ? (
              <p className="help-empty" data-testid="help.no-results">
                No results for “{query}”.
              </p>
            ) : (
              <ul className="help-results" data-testid="help.results">
                {results.map((r) => (
                  <NavItem key={r.article.id} active={false} onClick={() => openArticle(r.article.id)} testId="help.result">
                    <span className="help-result-title">{r.article.title}</span>
                    <span className="help-result-field">{MATCH_LABELS[r.matchedOn]}</span>
                  </NavItem>
                ))}
              </ul>
            )}
          </nav>
          <div ref={content} className="help-content" data-testid="help.content">
            {current ? (
              <ArticleView article={current} onArticle={openArticle} shortcuts={current.id === SHORTCUTS_ARTICLE ? shortcuts : []} />
            ) : selection?.kind === 'settings' ? (
              <SettingsReference />
            ) : selection?.kind === 'feedback' ? (
              <FeedbackForm articleId={feedbackArticle} />
            ) : (
              <p className="help-empty">Select a topic to get started.</p>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

function NavItem({ active, onClick, testId, children }: { active: boolean; onClick: () => void; testId: string; children: React.ReactNode }) {
  return (
    <li>
      <button type="button" className={active ? 'help-nav-item active' : 'help-nav-item'} aria-current={active ? 'page' : undefined} onClick={onClick} data-testid={testId}>
        {children}
      </button>
    </li>
  );
}

function ArticleView({ article, onArticle, shortcuts }: { article: Article; onArticle: (id: string, anchor?: string) => void; shortcuts: Shortcut[] }) {
  const related = article.related.map((id) => findArticle(id)).filter((a): a is Article => a !== null);
  const shots = article.screenshots.filter((s) => s.platform === PLATFORM);
  return (
    <article className="help-article" data-testid="help.article" data-article-id={article.id}>
      <h2>{article.title}</h2>
      <ArticleBody body={article.body} links={{ onArticle, onExternal: (url) => void openExternal(url) }} />
      {shortcuts.length > 0 && (
        <table className="help-keys">
          <tbody>
            {shortcuts.map((k) => (
              <tr key={k.keys}>
                <th scope="row">
                  <kbd>{k.keys}</kbd>
                </th>
                <td>{k.action}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {shots.map((s) => (
        <figure key={s.assetKey} className="help-figure">
          <img src={`/help-assets/${s.assetKey}.png`} alt={s.alt} />
          {s.caption && <figcaption>{s.caption}</figcaption>}
        </figure>
      ))}
      {related.length > 0 && (
        <section className="help-related">
          <h3>Related</h3>
          <ul>
            {related.map((a) => (
              <li key={a.id}>
                <button type="button" className="help-link-button" onClick={() => onArticle(a.id)}>
                  {a.title}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </article>
  );
}

function SettingsReference() {
  const rows = useMemo(() => settingsReference(), []);
  return (
    <section className="help-settings" data-testid="help.settings-reference">
      <h2>Settings reference</h2>
      <table>
        <thead>
          <tr>
            {REFERENCE_COLUMNS.map((c) => (
              <th key={c} scope="col">
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              <th scope="row">{r.setting}</th>
              <td>{r.whatItDoes}</td>
              <td>{r.default}</td>
              <td>{r.platforms}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
