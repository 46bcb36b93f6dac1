import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, type TestService } from "./helpers.js";
import { FakeProvider } from "./fixtures/fakeProvider.js";

let idp: FakeProvider;
let t: TestService;
before(async () => {
  idp = new FakeProvider();
  await idp.start();
  t = await startTestService({
    oauth: {
      google: {
        clientId: "songloft-test",
        clientSecret: "s3cret",
        authorizeUrl: `${idp.url}/authorize`,
        tokenUrl: `${idp.url}/token`,
        userInfoUrl: `${idp.url}/userinfo`,
        scope: "openid email",
      },
      facebook: null,
    },
  });
});
after(async () => {
  await t.close();
  idp.server.close();
});

/** What the person does in the browser: open the address, type the code, pass the provider. */
async function browserSignIn(oauthUrl: string, code: string): Promise<Response> {
  const page = await fetch(oauthUrl);
  assert.equal(page.status, 200);
  const state = /name="state" value="([^"]+)"/.exec(await page.text())![1]!;
  const submitted = await fetch(`${t.url}/auth/desktop`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ state, code }),
    redirect: "manual",
  });
  if (submitted.status !== 303) return submitted;
  const atProvider = await fetch(submitted.headers.get("location")!, { redirect: "manual" });
  assert.equal(atProvider.status, 302);
  return fetch(atProvider.headers.get("location")!);
}

test("desktop hand-off: user code, provider round trip, one-time token by poll", async () => {
  const api = t.client();
  assert.deepEqual(await api.auth.oauthProviders.query(), { google: true, facebook: false });
  assert.equal((await rpcError(api.auth.initDesktopOAuth.mutate({ provider: "facebook" }))).code, "BAD_REQUEST");
  idp.nextUser = { sub: "g-123", email: "Sso.User@example.test", email_verified: true, name: "Sso User" };
  const init = await api.auth.initDesktopOAuth.mutate({ provider: "google" });
  assert.match(init.userCode, /^\d{6}$/);
  assert.ok(init.oauthUrl.startsWith(`${t.url}/auth/desktop?state=`));
  assert.ok(!init.oauthUrl.includes(init.nonce), "the address opened in the browser never carries the nonce");
  assert.deepEqual(await api.auth.pollDesktopOAuth.query({ nonce: init.nonce }), { ready: false, token: null, userJson: null });

  const wrong = init.userCode === "000000" ? "111111" : "000000";
  const refused = await browserSignIn(init.oauthUrl, wrong);
  assert.equal(refused.status, 400);
  assert.match(await refused.text(), /does not match/);
  const done = await browserSignIn(init.oauthUrl, init.userCode);
  assert.equal(done.status, 200);
  assert.match(await done.text(), /Return to the Songloft Zez window/);

  const ready = await api.auth.pollDesktopOAuth.query({ nonce: init.nonce });
  assert.equal(ready.ready, true);
  const user = JSON.parse(ready.userJson!);
  assert.equal(user.email, "sso.user@example.test");
  assert.equal(user.emailVerified, true);
  assert.equal((await t.client({ token: ready.token! }).sync.sessionInfo.query()).userId, user.id);
  assert.equal((await rpcError(api.auth.pollDesktopOAuth.query({ nonce: init.nonce }))).code, "NOT_FOUND", "the token is handed out once");

  // The same provider account signs in to the same account next time.
  const again = await api.auth.initDesktopOAuth.mutate({ provider: "google" });
  await browserSignIn(again.oauthUrl, again.userCode);
  assert.equal(JSON.parse((await api.auth.pollDesktopOAuth.query({ nonce: again.nonce })).userJson!).id, user.id);
});

test("a confirmed provider address joins the existing account; an unconfirmed one is refused", async () => {
  const a = await t.signUp("both@example.test");
  idp.nextUser = { sub: "g-456", email: "both@example.test", email_verified: true };
  const init = await t.client().auth.initDesktopOAuth.mutate({ provider: "google" });
  await browserSignIn(init.oauthUrl, init.userCode);
  assert.equal(JSON.parse((await t.client().auth.pollDesktopOAuth.query({ nonce: init.nonce })).userJson!).id, a.userId);

  idp.nextUser = { sub: "g-789", email: "victim@example.test", email_verified: false };
  await t.signUp("victim@example.test");
  const bad = await t.client().auth.initDesktopOAuth.mutate({ provider: "google" });
  const res = await browserSignIn(bad.oauthUrl, bad.userCode);
  assert.equal(res.status, 400);
  assert.deepEqual(await t.client().auth.pollDesktopOAuth.query({ nonce: bad.nonce }), { ready: false, token: null, userJson: null });
});

test("hand-off requests expire, and wrong codes run out", async () => {
  const init = await t.client().auth.initDesktopOAuth.mutate({ provider: "google" });
  t.clock.offset = 11 * 60 * 1000;
  try {
    assert.equal((await rpcError(t.client().auth.pollDesktopOAuth.query({ nonce: init.nonce }))).code, "NOT_FOUND");
    assert.equal((await browserSignIn(init.oauthUrl, init.userCode)).status, 400);
  } finally {
    t.clock.offset = 0;
  }
  const other = await t.client().auth.initDesktopOAuth.mutate({ provider: "google" });
  const wrong = other.userCode === "000000" ? "111111" : "000000";
  for (let i = 0; i < 5; i++) await browserSignIn(other.oauthUrl, wrong);
  const locked = await browserSignIn(other.oauthUrl, other.userCode);
  assert.equal(locked.status, 400);
  assert.match(await locked.text(), /Too many wrong codes/);
  assert.equal((await rpcError(t.client().auth.pollDesktopOAuth.query({ nonce: "made-up" }))).code, "NOT_FOUND");
});
