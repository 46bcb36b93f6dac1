import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settingsReference } from '../settings/registry';
import { ARTICLES } from './articles';
import HelpDialog from './HelpDialog';
import { navigation } from './navigation';
import type { HelpRequest } from './request';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const q = <T extends Element = HTMLElement>(id: string) => container.querySelector<T>(`[data-testid="${id}"]`);
const openArticle = () => q('help.article')?.getAttribute('data-article-id');
const firstDesktop = navigation()[0]!.articles[0]!.id;

function render(request: HelpRequest, onClose: () => void = vi.fn()) {
  act(() => root.render(<HelpDialog request={request} onClose={onClose} />));
  return onClose;
}

function type(el: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('opening', () => {
  it.each([
    ['a desktop article', { articleId: 'speech-models' }, 'speech-models'],
    ['an article only the phone edition has', { articleId: 'mobile-sync' }, firstDesktop],
    ['an unknown article', { articleId: 'nope' }, firstDesktop],
    ['nothing in particular', {}, firstDesktop],
  ])('at %s', (_name, request, shown) => {
    expect(ARTICLES.some((a) => a.id === 'mobile-sync' && !a.platforms.includes('desktop'))).toBe(true);
    render(request);
    expect(openArticle()).toBe(shown);
  });

  it('scrolls the requested heading to the top of the content', () => {
    const pane = () => q('help.content')!;
    // jsdom lays nothing out: give the heading a place below the top of the pane.
    const spy = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.id === 'voice-commands' ? 640 : 100;
      return { top, bottom: top + 20, left: 0, right: 0, width: 0, height: 20, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    render({ articleId: 'dictation-and-voice-commands', anchor: 'voice-commands' });
    spy.mockRestore();
    expect(container.querySelector('#voice-commands')?.textContent).toBe('Voice commands');
    expect(pane().scrollTop).toBe(540);
  });

  it('lists categories in order without empty ones, then the reference and feedback', () => {
    render({});
    const groups = [...container.querySelectorAll('.help-nav-group h3')].map((h) => h.textContent);
    expect(groups).toEqual([...navigation().map((c) => c.category.title), 'Reference', 'Feedback']);
    expect(groups.indexOf('Troubleshooting')).toBe(groups.indexOf('Accessibility') + 1);
    expect(container.textContent).not.toContain('Writing on your phone');
  });
});

describe('using it', () => {
  it('searches, opens a result and clears the search', () => {
    render({});
    const search = q<HTMLInputElement>('help.search')!;
    type(search, 'rhyme');
    const rows = [...container.querySelectorAll('[data-testid="help.result"]')];
    expect(rows[0]?.textContent).toBe('Writing with rhymesTitle');
    act(() => (rows[0] as HTMLElement).click());
    expect(openArticle()).toBe('writing-with-rhymes');
    expect(search.value).toBe('');
    type(search, 'qqqzzz');
    expect(q('help.no-results')?.textContent).toBe('No results for “qqqzzz”.');
  });

  it('follows a link to another article and its related articles', () => {
    render({ articleId: 'welcome' });
    const link = [...container.querySelectorAll<HTMLAnchorElement>('.help-link')].find((a) => a.textContent === 'Sync and backup')!;
    act(() => link.click());
    expect(openArticle()).toBe('sync-and-backup');
    const related = [...container.querySelectorAll<HTMLButtonElement>('.help-related button')];
    expect(related.map((b) => b.textContent)).toEqual(['Importing and exporting', 'Privacy and your data']);
    act(() => related[0]!.click());
    expect(openArticle()).toBe('import-export');
  });

  it('lists the keys the shell hands in on the shortcuts article only', () => {
    const shortcuts = [{ keys: 'Ctrl+S', action: 'Save' }, { keys: 'Escape', action: 'Close' }];
    act(() => root.render(<HelpDialog request={{ articleId: 'keyboard-shortcuts' }} onClose={() => {}} shortcuts={shortcuts} />));
    const rows = () => [...container.querySelectorAll('.help-keys tr')].map((r) => r.textContent);
    expect(rows()).toEqual(['Ctrl+SSave', 'EscapeClose']);
    act(() => q('help.nav.accessibility')!.click());
    expect(rows()).toEqual([]);
  });

  it('shows the settings reference generated from the registry', () => {
    render({});
    act(() => q('help.nav.settings')!.click());
    const table = q('help.settings-reference')!;
    expect([...table.querySelectorAll('thead th')].map((t) => t.textContent)).toEqual(['Setting', 'What it does', 'Default', 'Platforms']);
    const rows = [...table.querySelectorAll('tbody tr')].map((r) => [...r.children].map((c) => c.textContent));
    expect(rows).toEqual(settingsReference().map((r) => [r.setting, r.whatItDoes, r.default, r.platforms]));
    expect(rows.find((r) => r[0] === 'Daily Word Goal')).toEqual(['Daily Word Goal', 'Words to write each day; 0 turns the goal off.', '0', 'web, desktop']);
  });

  it.each([
    ['Escape', (onClose: () => void) => (render({}, onClose), act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))))],
    ['the close button', (onClose: () => void) => (render({}, onClose), act(() => q('help.close')!.click()))],
    [
      'a click on the backdrop',
      (onClose: () => void) => (render({}, onClose), act(() => container.querySelector('.help-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })))),
    ],
  ])('closes on %s', (_name, act_) => {
    const onClose = vi.fn();
    act_(onClose);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps a click inside the dialog from closing it', () => {
    const onClose = render({});
    act(() => q('help.dialog')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
  });
});
