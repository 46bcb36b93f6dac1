import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { displayUserCode, pollForDesktopSignIn, spokenUserCode } from './desktopSignIn';
import { SignInScreen } from './SignInScreen';
import { setServiceClient, type ServiceClient } from './serviceClient';
import { readSession, signOutSession } from './session';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('desktop hand-off polling', () => {
  afterEach(() => vi.useRealTimers());

  it('ignores failed polls and answers without userJson, then signs in', async () => {
    vi.useFakeTimers();
    const answers = [
      () => Promise.reject(new Error('offline')),
      () => Promise.resolve({ ready: true, token: 't', userJson: null }),
      () => Promise.resolve({ ready: true, token: 't', userJson: JSON.stringify({ id: 'u1' }) }),
    ];
    const poll = vi.fn((_s: AbortSignal) => answers.shift()!());
    const result = pollForDesktopSignIn({ poll, signal: new AbortController().signal });
    await vi.advanceTimersByTimeAsync(6000);
    await expect(result).resolves.toEqual({ token: 't', user: { id: 'u1' } });
    expect(poll).toHaveBeenCalledTimes(3);
  });

  it('times out after 180 s and stops at once on cancel', async () => {
    vi.useFakeTimers();
    const poll = vi.fn(async () => ({ ready: false }));
    const result = pollForDesktopSignIn({ poll, signal: new AbortController().signal });
    await vi.advanceTimersByTimeAsync(181_000);
    await expect(result).resolves.toBeNull();
    expect(poll).toHaveBeenCalledTimes(90);

    const controller = new AbortController();
    const cancelled = pollForDesktopSignIn({ poll, signal: controller.signal });
    controller.abort();
    await expect(cancelled).rejects.toBeDefined();
  });

  it('groups a six-digit code and spells it for screen readers', () => {
    expect(displayUserCode('123456')).toBe('123 456');
    expect(displayUserCode('12345')).toBe('12345');
    expect(spokenUserCode('123456')).toBe('1 2 3 4 5 6');
  });
});

describe('sign-in screen', () => {
  afterEach(() => {
    setServiceClient(null);
    signOutSession();
    document.body.innerHTML = '';
  });

  function render(client: Partial<Record<string, unknown>>) {
    setServiceClient(client as unknown as ServiceClient);
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() => root.render(<SignInScreen initialRememberMe={false} />));
    return host;
  }

  function type(input: HTMLInputElement, value: string) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  it('enables "Sign in" only with both fields, shows the service message, then signs in', async () => {
    let fail = true;
    const login = vi.fn(async () => {
      if (fail) throw new Error('Incorrect email or password.');
      return { token: 'tok', user: { id: 'u9', email: 'a@b.c' } };
    });
    const host = render({
      auth: { oauthProviders: { query: async () => ({ google: true, facebook: false }) }, login: { mutate: login } },
    });
    await act(async () => {});
    expect(host.textContent).toContain('Continue with Google');
    expect(host.textContent).not.toContain('Continue with Facebook');
    const submit = host.querySelector<HTMLButtonElement>('[data-testid="account.sign-in.submit"]')!;
    expect(submit.disabled).toBe(true);
    act(() => type(host.querySelector('[data-testid="account.sign-in.email"]')!, 'a@b.c'));
    expect(submit.disabled).toBe(true);
    act(() => type(host.querySelector('[data-testid="account.sign-in.password"]')!, 'pw'));
    expect(submit.disabled).toBe(false);
    await act(async () => submit.click());
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Incorrect email or password.');
    fail = false;
    await act(async () => submit.click());
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(readSession()).toMatchObject({ signedIn: true, token: 'tok', rememberMe: false });
  });

  it('in the desktop host, the register link asks the host for the browser and says so when it cannot start one', async () => {
    const calls: [string, unknown][] = [];
    let refuse = false;
    window.songloftHost = {
      invoke: async (name: string, args: unknown) => {
        calls.push([name, args]);
        if (refuse) throw 'Failed to open http://svc.test/auth/register: no application handles it';
        return null;
      },
      listen: () => () => {},
    };
    try {
      const host = render({ auth: { oauthProviders: { query: async () => ({ google: false, facebook: false }) } } });
      await act(async () => {});
      const link = [...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Register at'))!;
      await act(async () => link.click());
      expect(calls).toEqual([['opener.open_url', { url: expect.stringMatching(/\/auth\/register$/) }]]);
      expect(host.querySelector('[role="alert"]')).toBeNull();
      refuse = true;
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await act(async () => link.click());
      expect(host.querySelector('[role="alert"]')?.textContent).toBe("Couldn't open your browser. Please try again.");
    } finally {
      delete window.songloftHost;
    }
  });
});
