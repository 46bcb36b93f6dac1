import { StrictMode } from 'react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

declare global {
  // Tells React that updates are wrapped in act(), so it flushes effects synchronously.
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLDivElement;
let root: Root | undefined;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  // The "reported once" flag lives in a module; each test gets a fresh page.
  vi.resetModules();
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container.remove();
  delete window.songloftHost;
  vi.restoreAllMocks();
});

async function renderApp() {
  const { App } = await import('./App');
  root = createRoot(container);
  act(() => {
    root!.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  });
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function installHost(invoke: (name: string, args: object) => Promise<unknown>) {
  const host = { invoke: vi.fn(invoke), listen: vi.fn(() => () => {}) };
  window.songloftHost = host;
  return host;
}

// The sign-in screen also asks the host (for the client identification), so count only the report itself.
const readyCalls = (host: ReturnType<typeof installHost>) => host.invoke.mock.calls.filter((c) => c[0] === 'window.ready').length;

describe('first screen', () => {
  it('shows the sign-in screen to a signed-out user', async () => {
    await renderApp();
    // Its code is a chunk of its own, loaded before the screen shows.
    await vi.waitFor(() => expect(container.querySelector('h1')?.textContent).toBe('Songloft Zez'), { timeout: 10_000 });
    expect(container.querySelector('[data-testid="account.sign-in"]')).not.toBeNull();
    expect(container.textContent).toContain('Sign in to continue');
  });

  it('reports window.ready to the host once per page, after a frame, however often the root mounts', async () => {
    const host = installHost(async () => null);
    await renderApp(); // StrictMode mounts, unmounts and mounts again
    expect(readyCalls(host)).toBe(0);
    // Reported once the sign-in screen itself is on screen: an empty frame is no first screen.
    await vi.waitFor(() => expect(readyCalls(host)).toBe(1));
    expect(container.querySelector('[data-testid="account.sign-in"]')).not.toBeNull();
    expect(host.invoke).toHaveBeenCalledWith('window.ready', {});

    act(() => root!.unmount());
    await renderApp();
    await vi.waitFor(() => expect(container.querySelector('[data-testid="account.sign-in"]')).not.toBeNull());
    await nextFrame();
    await nextFrame();
    expect(readyCalls(host)).toBe(1);
  });

  it('logs a failed report with the host error text and keeps the screen', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installHost(() => Promise.reject('unknown command: window.ready'));
    await renderApp();
    await nextFrame();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[Shell] window.ready failed: unknown command: window.ready'));
    expect(container.querySelector('h1')?.textContent).toBe('Songloft Zez');
  });

  it('paints the first screen in the first frame React commits once its code is in, with no empty frame before it', async () => {
    // React holds back content that replaces a shown fallback for some
    // 300 ms; the start-up path must never show one.
    const { App, prepareFirstScreen } = await import('./App');
    await prepareFirstScreen();
    root = createRoot(container);
    act(() => root!.render(<App />));
    expect(container.querySelector('[data-testid="account.sign-in"]')).not.toBeNull();
  });

  it('reports nothing in a plain browser', async () => {
    const warn = vi.spyOn(console, 'warn');
    await renderApp();
    await nextFrame();
    expect(warn).not.toHaveBeenCalled();
  });
});
