import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, type TestService } from "./helpers.js";
import { hashToken } from "../src/auth/tokens.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

const form = (path: string, fields: Record<string, string>) =>
  fetch(`${t.url}${path}`, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: new URLSearchParams(fields), redirect: "manual" });

test("the registration page serves a form and accepts a form post of email and password", async () => {
  const page = await fetch(`${t.url}/auth/register`);
  assert.equal(page.status, 200);
  const html = await page.text();
  assert.match(html, /<form method="post" action="\/auth\/register">/);
  assert.match(html, /name="email"/);
  assert.match(html, /name="password"/);

  const created = await form("/auth/register", { email: "Writer@Example.test", password: "a good password" });
  assert.equal(created.status, 201);
  const again = await form("/auth/register", { email: "writer@example.test", password: "another password" });
  assert.equal(again.status, 409);
  assert.match(await again.text(), /already exists/);
  for (const [fields, why] of [
    [{ email: "not-an-address", password: "long enough" }, /valid email/],
    [{ email: "short@example.test", password: "short" }, /8 to 256/],
  ] as const) {
    const bad = await form("/auth/register", fields);
    assert.equal(bad.status, 400);
    assert.match(await bad.text(), why);
  }
  const login = await t.client().auth.login.mutate({ email: "WRITER@example.test", password: "a good password" });
  assert.equal(login.user.email, "writer@example.test");
  assert.equal(login.user.emailVerified, false);
  const forgot = await fetch(`${t.url}/auth/forgot`);
  assert.equal(forgot.status, 200);
});

test("tokens are opaque, stored only as hashes, and last 30 days", async () => {
  const a = await t.signUp();
  const rows = await t.svc.deps.db.selectFrom("sessions").selectAll().where("user_id", "=", a.userId).execute();
  assert.equal(rows.length, 1);
  assert.notEqual(rows[0]!.token_hash, a.token);
  assert.equal(rows[0]!.token_hash, hashToken(a.token));
  assert.equal(rows[0]!.expires_at - rows[0]!.created_at, 30 * 24 * 3600 * 1000);
  assert.ok(a.token.length >= 43);

  assert.equal((await a.api.sync.sessionInfo.query()).userId, a.userId);
  t.clock.offset = 30 * 24 * 3600 * 1000 - 60_000;
  await a.api.song.list.query();
  t.clock.offset = 30 * 24 * 3600 * 1000 + 1000;
  try {
    assert.equal((await rpcError(a.api.song.list.query())).code, "UNAUTHORIZED");
  } finally {
    t.clock.offset = 0;
  }
});

test("missing, malformed and revoked tokens are UNAUTHORIZED; sign-out revokes only that token", async () => {
  const a = await t.signUp();
  const second = await t.client().auth.login.mutate({ email: a.email, password: a.password });
  for (const token of [undefined, "", "garbage", a.token.slice(0, -1)]) {
    assert.equal((await rpcError(t.client({ token }).user.getProfile.query())).code, "UNAUTHORIZED");
  }
  await a.api.auth.logout.mutate();
  assert.equal((await rpcError(a.api.song.list.query())).code, "UNAUTHORIZED");
  await t.client({ token: second.token }).song.list.query();
});

test("changing the password revokes every other session and the old password", async () => {
  const a = await t.signUp();
  const other = await t.client().auth.login.mutate({ email: a.email, password: a.password });
  assert.equal((await rpcError(a.api.auth.changePassword.mutate({ currentPassword: "wrong one", newPassword: "new password 1" }))).code, "FORBIDDEN");
  await a.api.auth.changePassword.mutate({ currentPassword: a.password, newPassword: "new password 1" });
  await a.api.song.list.query();
  assert.equal((await rpcError(t.client({ token: other.token }).song.list.query())).code, "UNAUTHORIZED");
  assert.equal((await rpcError(t.client().auth.login.mutate({ email: a.email, password: a.password }))).code, "UNAUTHORIZED");
  await t.client().auth.login.mutate({ email: a.email, password: "new password 1" });
});

test("failed logins are limited per account; a success before the limit clears the count", async () => {
  const a = await t.signUp();
  const api = t.client();
  for (let i = 0; i < 4; i++) {
    const e = await rpcError(api.auth.login.mutate({ email: a.email, password: "nope nope" }));
    assert.equal(e.code, "UNAUTHORIZED");
    assert.equal(e.message, "Incorrect email or password.");
  }
  await api.auth.login.mutate({ email: a.email, password: a.password });
  for (let i = 0; i < 5; i++) await rpcError(api.auth.login.mutate({ email: a.email, password: "nope nope" }));
  // Even the right password waits now.
  assert.equal((await rpcError(api.auth.login.mutate({ email: a.email, password: a.password }))).code, "TOO_MANY_REQUESTS");
  t.clock.offset = 16 * 60 * 1000;
  try {
    await api.auth.login.mutate({ email: a.email, password: a.password });
  } finally {
    t.clock.offset = 0;
  }
});

test("failed logins are limited per address across accounts", async () => {
  const s = await startTestService({ loginLimits: { perAccount: 100, perAddress: 3, windowMs: 60_000 } });
  try {
    const a = await s.signUp();
    for (const email of ["x1@example.test", "x2@example.test", "x3@example.test"]) {
      assert.equal((await rpcError(s.client().auth.login.mutate({ email, password: "whatever1" }))).code, "UNAUTHORIZED");
    }
    assert.equal((await rpcError(s.client().auth.login.mutate({ email: a.email, password: a.password }))).code, "TOO_MANY_REQUESTS");
  } finally {
    await s.close();
  }
});

test("e-mail verification: the signed link lands in the mail folder and verifies once opened", async () => {
  const a = await t.signUp();
  const before = t.mails().length;
  await a.api.auth.requestEmailVerification.mutate();
  const mails = t.mails();
  assert.equal(mails.length, before + 1);
  const mail = mails.find((m) => m.includes(`To: ${a.email}`) && m.includes("/auth/verify?token="))!;
  assert.ok(mail);
  const link = /(http:\/\/\S+\/auth\/verify\?token=\S+)/.exec(mail)![1]!;
  const tampered = link.replace(/token=(.)/, (_m, c) => `token=${c === "a" ? "b" : "a"}`);
  assert.equal((await fetch(tampered)).status, 400);
  assert.equal((await a.api.user.getProfile.query()).emailVerified, false);
  assert.equal((await fetch(link)).status, 200);
  assert.equal((await a.api.user.getProfile.query()).emailVerified, true);
});

test("password reset by mailed link: one use, then every session ends", async () => {
  const a = await t.signUp();
  const res = await form("/auth/forgot", { email: a.email });
  assert.equal(res.status, 200);
  const unknown = await form("/auth/forgot", { email: "nobody@example.test" });
  assert.equal(await unknown.text(), await (await form("/auth/forgot", { email: a.email })).text());
  const mail = t.mails().filter((m) => m.includes(`To: ${a.email}`) && m.includes("/auth/reset?token=")).at(-1)!;
  const token = decodeURIComponent(/\/auth\/reset\?token=(\S+)/.exec(mail)![1]!);
  assert.equal((await form("/auth/reset", { token, password: "brand new pass" })).status, 200);
  assert.equal((await form("/auth/reset", { token, password: "second try pass" })).status, 400);
  assert.equal((await rpcError(a.api.song.list.query())).code, "UNAUTHORIZED");
  await t.client().auth.login.mutate({ email: a.email, password: "brand new pass" });
});

test("no identity providers are offered unless configured", async () => {
  assert.deepEqual(await t.client().auth.oauthProviders.query(), { google: false, facebook: false });
  const e = await rpcError(t.client().auth.initDesktopOAuth.mutate({ provider: "google" }));
  assert.equal(e.code, "BAD_REQUEST");
});

test("housekeeping drops expired and revoked sessions and stale hand-offs, and nothing live", async () => {
  const { sweepExpired } = await import("../src/housekeeping.js");
  const live = await t.signUp();
  const old = await t.signUp();
  await old.api.auth.logout.mutate();
  const db = t.svc.deps.db;
  const before = await db.selectFrom("sessions").select("token_hash").execute();
  const swept = await sweepExpired(db, Date.now() + 2 * 86400_000);
  assert.ok(swept.sessions >= 1);
  const after = await db.selectFrom("sessions").select("token_hash").execute();
  assert.equal(after.length, before.length - swept.sessions);
  await live.api.song.list.query();
  const all = await sweepExpired(db, Date.now() + 32 * 86400_000);
  assert.equal(all.sessions, after.length);
});
