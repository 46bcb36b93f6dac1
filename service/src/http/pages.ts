// The service's own web pages (register, password reset, e-mail links, the
// desktop sign-in code). Writers reach them from the app, so they wear the
// app's look: its dark theme, or its light one when the system asks for light.
// Everything is inline: the pages' policy allows no other source.

import { PASSWORD_MAX, PASSWORD_MIN } from "../auth/passwords.js";

const esc = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

const PASSWORD_HINT = `${PASSWORD_MIN} to ${PASSWORD_MAX} characters. A few words you will remember make a strong password.`;
const PASSWORD_BOUNDS = `minlength="${PASSWORD_MIN}" maxlength="${PASSWORD_MAX}"`;

const STYLE = `
:root{color-scheme:dark;--bg:#0a0e27;--surface:#141a3d;--field:#0f1433;--line:#262e5e;--ink:#eceaf6;--muted:#9a98b5;
--accent:#9d4edd;--accent-ink:#fff;--link:#c79bf0;--danger:#ff7a8a;--danger-bg:#3a1426;--ok:#6ee7a8;--ok-bg:#0f2e26}
@media (prefers-color-scheme: light){:root{color-scheme:light;--bg:#f6f5fa;--surface:#fff;--field:#fff;--line:#dcd9ea;--ink:#1f1d2b;
--muted:#5e5a72;--accent:#8a3fd0;--link:#6d2fb0;--danger:#c62839;--danger-bg:#fde8ea;--ok:#1d6b43;--ok-bg:#e3f5eb}}
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{display:grid;place-items:center;min-height:100vh;padding:2rem 1rem;background:var(--bg);color:var(--ink);
font:15px/1.5 system-ui,-apple-system,"Segoe UI",Cantarell,"Noto Sans",sans-serif,"Noto Color Emoji","Apple Color Emoji","Segoe UI Emoji"}
main{width:100%;max-width:26rem;background:var(--surface);border:1px solid var(--line);border-radius:16px;padding:2rem 1.75rem 1.5rem;
box-shadow:0 20px 60px rgb(0 0 0 / .25)}
.brand{display:flex;align-items:center;gap:.6rem;margin:0 0 1.25rem;font-weight:700;font-size:1rem}
h1{margin:0 0 .5rem;font-size:1.4rem;line-height:1.3}
p{margin:.5rem 0}
.lead{color:var(--muted)}
label{display:block;margin:1rem 0 .35rem;font-weight:600;font-size:.9rem}
input{width:100%;height:2.75rem;padding:0 .75rem;font:inherit;color:var(--ink);background:var(--field);border:1px solid var(--line);border-radius:10px}
input:hover{border-color:color-mix(in srgb,var(--accent) 50%,var(--line))}
.hint{margin:.35rem 0 0;font-size:.82rem;color:var(--muted)}
button{width:100%;height:2.75rem;margin-top:1.25rem;font:inherit;font-weight:600;color:var(--accent-ink);background:var(--accent);border:0;border-radius:10px;cursor:pointer}
button:hover{filter:brightness(1.1)}
a{color:var(--link);text-underline-offset:2px}
:focus-visible{outline:2px solid var(--accent);outline-offset:2px}
input:focus-visible{outline-offset:0;border-color:var(--accent)}
.notice{padding:.75rem .9rem;border-radius:10px;margin:1rem 0 .25rem}
.error{color:var(--danger);background:var(--danger-bg)}
.ok{color:var(--ok);background:var(--ok-bg)}
nav{margin-top:1.5rem;padding-top:1rem;border-top:1px solid var(--line);font-size:.88rem;color:var(--muted)}
nav p{margin:.3rem 0}
`;

const MARK = `<svg viewBox="0 0 32 32" width="28" height="28" aria-hidden="true"><rect width="32" height="32" rx="8" fill="#9d4edd"/><path d="M20 7v12.5a4 4 0 1 1-2-3.46V10l-6 1.5v10a4 4 0 1 1-2-3.46V9.9L20 7z" fill="#fff"/></svg>`;

const RETURN_TO_APP = "<p>Then go back to the Songloft Zez window and sign in there.</p>";
const TO_REGISTER = `<p>New here? <a href="/auth/register">Create an account</a></p>`;
const TO_FORGOT = `<p>Forgot your password? <a href="/auth/forgot">Reset it</a></p>`;

/** A page in the app's look; `nav` holds the ways on from it (already HTML). */
export function page(title: string, body: string, nav = ""): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<meta name="color-scheme" content="dark light">
<title>${esc(title)} · Songloft Zez</title>
<style>${STYLE}</style></head>
<body><main><div class="brand">${MARK}<span>Songloft Zez</span></div><h1>${esc(title)}</h1>${body}${nav ? `<nav aria-label="Other pages">${nav}</nav>` : ""}</main></body></html>`;
}

const errorNotice = (error?: string) => (error ? `<p class="notice error" role="alert">${esc(error)}</p>` : "");

export function registerPage(opts: { error?: string; email?: string } = {}): string {
  return page(
    "Create your account",
    `<p class="lead">One account keeps your songs on every device you sign in on.</p>${errorNotice(opts.error)}
<form method="post" action="/auth/register">
<label for="email">Email address</label><input id="email" name="email" type="email" required maxlength="320" value="${esc(opts.email ?? "")}" autocomplete="email">
<label for="password">Password</label><input id="password" name="password" type="password" required ${PASSWORD_BOUNDS} autocomplete="new-password" aria-describedby="password-hint">
<p class="hint" id="password-hint">${PASSWORD_HINT}</p>
<button type="submit">Create account</button>
</form>`,
    `<p>Already have an account? Sign in from the Songloft Zez window.</p>${TO_FORGOT}`,
  );
}

export function forgotPage(opts: { sent?: boolean } = {}): string {
  return page(
    "Reset your password",
    opts.sent
      ? `<p class="notice ok" role="status">If an account uses that address, we have sent it a link to choose a new password.</p>
<p class="lead">The link works once and only for a while. Nothing arrived? Check your spam folder, or <a href="/auth/forgot">ask again</a>.</p>`
      : `<p class="lead">Enter the address you signed up with and we will send you a link to choose a new password.</p>
<form method="post" action="/auth/forgot">
<label for="email">Email address</label><input id="email" name="email" type="email" required maxlength="320" autocomplete="email">
<button type="submit">Send reset link</button></form>`,
    `<p>Remembered it? Sign in from the Songloft Zez window.</p>${TO_REGISTER}`,
  );
}

export function resetPage(token: string, error?: string): string {
  return page(
    "Choose a new password",
    `${errorNotice(error)}
<form method="post" action="/auth/reset"><input type="hidden" name="token" value="${esc(token)}">
<label for="password">New password</label><input id="password" name="password" type="password" required ${PASSWORD_BOUNDS} autocomplete="new-password" aria-describedby="password-hint">
<p class="hint" id="password-hint">${PASSWORD_HINT}</p>
<button type="submit">Save password</button></form>${RETURN_TO_APP}`,
    `<p>Link not working? <a href="/auth/forgot">Ask for a new one</a></p>`,
  );
}

/** The end of a flow (done) or a dead end (not done); a dead end offers the pages that start again. */
export function messagePage(title: string, message: string, ok = true): string {
  return page(
    title,
    `<p class="notice ${ok ? "ok" : "error"}" role="${ok ? "status" : "alert"}">${esc(message)}</p>${ok ? "<p class=\"lead\">You can close this page.</p>" : ""}`,
    ok ? "" : `${TO_FORGOT}${TO_REGISTER}`,
  );
}

export function desktopCodePage(state: string, error?: string): string {
  return page(
    "Sign in to the desktop app",
    `${errorNotice(error)}
<p class="lead">Enter the code shown in the Songloft Zez window.</p>
<form method="post" action="/auth/desktop"><input type="hidden" name="state" value="${esc(state)}">
<label for="code">Code</label><input id="code" name="code" inputmode="numeric" autocomplete="one-time-code" required maxlength="12">
<button type="submit">Continue</button></form>`,
  );
}
