import { test } from "node:test";
import assert from "node:assert/strict";
import { desktopCodePage, forgotPage, messagePage, registerPage, resetPage } from "../src/http/pages.js";

const links = (html: string) => [...html.matchAll(/<a href="([^"]+)"/g)].map((m) => m[1]);

test("every page wears the app's dark look and switches to its light one when the system asks", () => {
  for (const html of [registerPage(), forgotPage(), forgotPage({ sent: true }), resetPage("t"), messagePage("Done", "ok"), desktopCodePage("s")]) {
    assert.match(html, /<meta name="color-scheme" content="dark light">/);
    assert.match(html, /--bg:#0a0e27/);
    assert.match(html, /@media \(prefers-color-scheme: light\)\{:root\{color-scheme:light;--bg:#f6f5fa/);
    assert.match(html, /<span>Songloft Zez<\/span>/);
    // The pages' policy allows no outside source: no stylesheet, script or image is fetched.
    assert.doesNotMatch(html, /<link|<script|<img|src="http/);
  }
});

test("each form page leads on: register to reset, reset back to register, a broken link to a new one, a dead end to both", () => {
  assert.deepEqual(links(registerPage()), ["/auth/forgot"]);
  assert.deepEqual(links(forgotPage()), ["/auth/register"]);
  assert.deepEqual(links(forgotPage({ sent: true })), ["/auth/forgot", "/auth/register"]);
  assert.deepEqual(links(resetPage("t")), ["/auth/forgot"]);
  assert.deepEqual(links(messagePage("Link expired", "This reset link has expired.", false)), ["/auth/forgot", "/auth/register"]);
  // A finished flow has nowhere further to go on the web: the app is where the writer returns.
  assert.deepEqual(links(messagePage("Password changed", "Your new password is set.")), []);
  assert.match(resetPage("t"), /go back to the Songloft Zez window and sign in/);
});

test("texts from outside are escaped, and the forms keep the fields the service reads", () => {
  const evil = `"><script>alert(1)</script>`;
  for (const html of [registerPage({ error: evil, email: evil }), resetPage(evil, evil), messagePage(evil, evil, false), desktopCodePage(evil, evil)]) {
    assert.doesNotMatch(html, /<script>/);
    assert.match(html, /&lt;script&gt;/);
  }
  const register = registerPage({ email: "a@b.test" });
  assert.match(register, /<form method="post" action="\/auth\/register">/);
  assert.match(register, /id="email" name="email" type="email"[^>]* value="a@b.test"/);
  assert.match(register, /id="password" name="password" type="password" required minlength="8" maxlength="256"[^>]*aria-describedby="password-hint"/);
  assert.match(register, /<p class="hint" id="password-hint">8 to 256 characters\./);
  assert.match(resetPage("tok"), /<input type="hidden" name="token" value="tok">/);
  assert.match(registerPage({ error: "That address already has an account." }), /<p class="notice error" role="alert">That address already has an account\.<\/p>/);
});
