const esc = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

export function page(title: string, body: string): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>${esc(title)} · Songloft Zez</title>
<style>
body{font-family:system-ui,sans-serif;max-width:28rem;margin:3rem auto;padding:0 1rem;color:#222}
h1{font-size:1.4rem}label{display:block;margin:.8rem 0 .2rem}input{width:100%;padding:.5rem;box-sizing:border-box}
button{margin-top:1rem;padding:.6rem 1.2rem}.error{color:#a00}.ok{color:#060}
</style></head><body><p>🎵 Songloft Zez</p><h1>${esc(title)}</h1>${body}</body></html>`;
}

export function registerPage(opts: { error?: string; email?: string } = {}): string {
  return page(
    "Create your account",
    `${opts.error ? `<p class="error" role="alert">${esc(opts.error)}</p>` : ""}
<form method="post" action="/auth/register">
<label for="email">Email</label><input id="email" name="email" type="email" required maxlength="320" value="${esc(opts.email ?? "")}" autocomplete="email">
<label for="password">Password</label><input id="password" name="password" type="password" required minlength="8" maxlength="256" autocomplete="new-password">
<button type="submit">Create account</button>
</form>`,
  );
}

export function forgotPage(opts: { sent?: boolean } = {}): string {
  return page(
    "Reset your password",
    opts.sent
      ? `<p class="ok">If an account uses that address, we have sent it a link to choose a new password.</p>`
      : `<form method="post" action="/auth/forgot">
<label for="email">Email</label><input id="email" name="email" type="email" required maxlength="320" autocomplete="email">
<button type="submit">Send reset link</button></form>`,
  );
}

export function resetPage(token: string, error?: string): string {
  return page(
    "Choose a new password",
    `${error ? `<p class="error" role="alert">${esc(error)}</p>` : ""}
<form method="post" action="/auth/reset"><input type="hidden" name="token" value="${esc(token)}">
<label for="password">New password</label><input id="password" name="password" type="password" required minlength="8" maxlength="256" autocomplete="new-password">
<button type="submit">Save password</button></form>`,
  );
}

export function messagePage(title: string, message: string, ok = true): string {
  return page(title, `<p class="${ok ? "ok" : "error"}">${esc(message)}</p>`);
}

export function desktopCodePage(state: string, error?: string): string {
  return page(
    "Sign in to the desktop app",
    `${error ? `<p class="error" role="alert">${esc(error)}</p>` : ""}
<p>Enter the code shown in the Songloft Zez window.</p>
<form method="post" action="/auth/desktop"><input type="hidden" name="state" value="${esc(state)}">
<label for="code">Code</label><input id="code" name="code" inputmode="numeric" autocomplete="one-time-code" required maxlength="12">
<button type="submit">Continue</button></form>`,
  );
}
