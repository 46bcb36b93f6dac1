import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import superjson from "superjson";
import { startTestService, rpcError, newSongId, CURRENT_CLIENT, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService({ maxBatchOperations: 50 });
});
after(() => t.close());

type Element = { error?: { json: { message: string; code: number; data: { code: string } } }; result?: { data: { json: any } } };

async function rpc(method: "GET" | "POST", paths: string[], inputs: unknown[], token?: string) {
  const encoded = JSON.stringify(Object.fromEntries(inputs.map((v, i) => [i, superjson.serialize(v)])));
  const url = `${t.url}/api/trpc/${paths.join(",")}?batch=1${method === "GET" ? `&input=${encodeURIComponent(encoded)}` : ""}`;
  const res = await fetch(url, {
    method,
    headers: { "content-type": "application/json", "x-songloft-client": CURRENT_CLIENT, ...(token ? { authorization: `Bearer ${token}` } : {}) },
    ...(method === "POST" ? { body: encoded } : {}),
  });
  return { status: res.status, answer: (await res.json()) as Element[] };
}

/**
 * Sends headers announcing `declared` bytes (or none: a chunked upload) and then only part of the
 * body, never ending it; resolves with the status once answered.
 */
function announceLargeBody(path: string, declared: number | null, headers: Record<string, string> = {}, send = 1024): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const req = http.request(`${t.url}${path}`, {
      method: "POST",
      headers: { "content-type": "application/json", ...(declared !== null ? { "content-length": String(declared) } : {}), "x-songloft-client": CURRENT_CLIENT, ...headers },
    });
    req.on("response", (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode!, text }));
    });
    req.on("error", reject);
    req.setTimeout(5000, () => reject(new Error("no answer: the service waited for the announced body")));
    req.write("x".repeat(send));
  });
}

test("one request carries at most one password check: a batch of sign-ins is refused before any is evaluated", async () => {
  const a = await t.signUp();
  const guesses = Array.from({ length: 20 }, (_, i) => ({ email: a.email, password: `wrong guess ${i}` }));
  const { status, answer } = await rpc("POST", [...guesses.map(() => "auth.login"), "auth.login"], [...guesses, { email: a.email, password: a.password }]);
  assert.equal(status, 400);
  assert.equal(answer.length, 21);
  for (const el of answer) {
    assert.equal(el.result, undefined, "no member ran");
    assert.equal(el.error!.json.message, "Send one sign-in or password check per request.");
  }
  // Nothing was counted either: the account still signs in at once.
  await t.client().auth.login.mutate({ email: a.email, password: a.password });
  // Other password checks cannot ride along with a sign-in.
  const mixed = await rpc("POST", ["auth.login", "auth.changePassword"], [{ email: a.email, password: "x" }, { currentPassword: "y", newPassword: "new password 1" }], a.token);
  assert.equal(mixed.status, 400);
});

test("parallel sign-ins are counted before they are evaluated: no more than the limit are ever checked", async () => {
  const own = await startTestService();
  try {
    const a = await own.signUp();
    const outcomes = async (attempts: Array<{ email: string; password: string }>) => {
      const settled = await Promise.allSettled(attempts.map((input) => own.client().auth.login.mutate(input)));
      const tally: Record<string, number> = {};
      for (const s of settled) {
        const key = s.status === "fulfilled" ? "signed in" : (s.reason as { data: { code: string } }).data.code;
        tally[key] = (tally[key] ?? 0) + 1;
      }
      return tally;
    };
    // Per account: 5 wrong passwords are evaluated, the rest refused; then even the right one waits.
    const wrong = Array.from({ length: 20 }, (_, i) => ({ email: a.email, password: `wrong guess ${i}` }));
    assert.deepEqual(await outcomes(wrong), { UNAUTHORIZED: 5, TOO_MANY_REQUESTS: 15 });
    assert.equal((await rpcError(own.client().auth.login.mutate({ email: a.email, password: a.password }))).code, "TOO_MANY_REQUESTS");
    // Per address: 30 failures in all, five of which are already spent above.
    const strangers = Array.from({ length: 40 }, (_, i) => ({ email: `nobody${i}@example.test`, password: "whatever it is" }));
    assert.deepEqual(await outcomes(strangers), { UNAUTHORIZED: 25, TOO_MANY_REQUESTS: 15 });
  } finally {
    await own.close();
  }
});

test("many people signing in together from one address (an office behind one gateway) never count against it", async () => {
  const own = await startTestService();
  try {
    const people: Array<{ email: string; password: string }> = [];
    for (let i = 0; i < 20; i++) people.push(await own.signUp());
    // Rounds of twenty at once: each success takes back its own attempt, so the address's count
    // is empty after every round and the third round (past the 30 the address may fail) still passes.
    for (let round = 0; round < 3; round++) {
      const settled = await Promise.allSettled(people.map((p) => own.client().auth.login.mutate({ email: p.email, password: p.password })));
      assert.deepEqual(settled.map((s) => s.status), people.map(() => "fulfilled"), `round ${round + 1}`);
      assert.equal(await own.svc.deps.loginLimiter.count("address:127.0.0.1"), 0, `round ${round + 1}: attempts left counted`);
    }
  } finally {
    await own.close();
  }
});

test("a signed-in session guesses passwords no faster than a sign-in: password checks share the limits", async () => {
  const own = await startTestService();
  try {
    const a = await own.signUp();
    const settled = await Promise.allSettled(
      // A client each, so that they travel as parallel requests rather than one batch.
      Array.from({ length: 10 }, (_, i) => own.client({ token: a.token }).auth.changePassword.mutate({ currentPassword: `wrong guess ${i}`, newPassword: "new password 1" })),
    );
    const codes = settled.map((s) => (s.status === "rejected" ? (s.reason as { data: { code: string } }).data.code : "changed")).sort();
    assert.deepEqual(codes, [...Array(5).fill("FORBIDDEN"), ...Array(5).fill("TOO_MANY_REQUESTS")]);
    assert.equal((await rpcError(a.api.user.deleteMyAccount.mutate({ password: a.password, confirm: true }))).code, "TOO_MANY_REQUESTS");
    assert.equal((await rpcError(own.client().auth.login.mutate({ email: a.email, password: a.password }))).code, "TOO_MANY_REQUESTS");
    await a.api.song.list.query();
  } finally {
    await own.close();
  }
});

test("a batch may carry at most the configured number of operations; the whole request is refused unread", async () => {
  const { token, api } = await t.signUp();
  const ids = Array.from({ length: 51 }, newSongId);
  const over = await rpc("GET", ids.map(() => "song.get"), ids.map((id) => ({ id })), token);
  assert.equal(over.status, 413);
  assert.equal(over.answer.length, 51);
  for (const el of over.answer) {
    assert.equal(el.error!.json.data.code, "PAYLOAD_TOO_LARGE");
    assert.equal(el.error!.json.message, "A request may carry at most 50 operations.");
  }
  const creates = await rpc("POST", ids.map(() => "song.create"), ids.map((id) => ({ id, title: "Over", lyrics: "" })), token);
  assert.equal(creates.status, 413);
  assert.deepEqual(await api.song.list.query(), [], "no member of the refused batch ran");
  const atCap = await rpc("GET", ids.slice(1).map(() => "song.get"), ids.slice(1).map((id) => ({ id })), token);
  assert.equal(atCap.answer.length, 50);
  assert.ok(atCap.answer.every((el) => el.error?.json.data.code === "NOT_FOUND"));
});

test("a batch as long as allowed leaves room for other requests between its members", async () => {
  const own = await startTestService();
  try {
    const { token } = await own.signUp();
    const count = 1000; // the default cap
    const input = JSON.stringify(Object.fromEntries(Array.from({ length: count }, (_, i) => [i, superjson.serialize({ id: newSongId() })])));
    let batchDone = 0;
    let healthDone = 0;
    const batch = fetch(`${own.url}/api/trpc/${Array(count).fill("song.get").join(",")}?batch=1&input=${encodeURIComponent(input)}`, {
      headers: { authorization: `Bearer ${token}`, "x-songloft-client": CURRENT_CLIENT },
    }).then(async (r) => {
      const answer = (await r.json()) as Element[];
      batchDone = performance.now();
      return answer;
    });
    await new Promise((r) => setTimeout(r, 50));
    const health = await fetch(`${own.url}/healthz`);
    healthDone = performance.now();
    assert.equal(health.status, 200);
    const answer = await batch;
    assert.equal(answer.length, count);
    assert.ok(answer.every((el) => el.error?.json.data.code === "NOT_FOUND"), "every member answered");
    assert.ok(healthDone < batchDone, "the health check was answered while the batch was still running");
  } finally {
    await own.close();
  }
});

test("bodies are refused by their announced length before they are read", async () => {
  const { token } = await t.signUp();
  // Larger than any request may be, signed in or not.
  const tooLarge = await announceLargeBody("/api/trpc/song.create?batch=1", t.svc.deps.config.maxBodyBytes + 1, { authorization: `Bearer ${token}` });
  assert.equal(tooLarge.status, 413);
  assert.match(tooLarge.text, /The request is too large\./);
  // Without a valid session only a small body is read. A session that has ended is told so,
  // so that the app signs out rather than taking it as a refusal of the changes it sent.
  const anonymous = await announceLargeBody("/api/trpc/feedback.submit?batch=1", 1024 * 1024);
  assert.equal(anonymous.status, 413);
  const ended = await announceLargeBody("/api/trpc/song.update?batch=1", 1024 * 1024, { authorization: "Bearer not-a-session" });
  assert.equal(ended.status, 401);
  const [el] = JSON.parse(ended.text) as Element[];
  assert.equal(el!.error!.json.data.code, "UNAUTHORIZED");
  assert.equal(el!.error!.json.message, "Your session has ended. Please sign in again.");
  // Without an announced length, reading stops at the allowance.
  const chunked = await announceLargeBody("/api/trpc/feedback.submit?batch=1", null, {}, 200 * 1024);
  assert.equal(chunked.status, 413);
  // A signed-in writer's long song still goes through.
  const id = newSongId();
  const song = await t.client({ token }).song.create.mutate({ id, title: "Long", lyrics: "la ".repeat(100_000) });
  assert.equal(song.lyrics.length, 300_000);
});

test("registrations sent in parallel cannot get past the hourly limit of their address", async () => {
  const own = await startTestService({}, { SONGLOFT_REGISTRATIONS_PER_HOUR: "3" });
  try {
    // Each form arrives a moment after its headers, as over a slow link: all eight are in
    // progress before any of them is complete.
    const register = (i: number) =>
      new Promise<number>((resolve, reject) => {
        const body = new URLSearchParams({ email: `parallel${i}@example.test`, password: "a good password" }).toString();
        const req = http.request(`${own.url}/auth/register`, {
          method: "POST",
          headers: { "content-type": "application/x-www-form-urlencoded", "content-length": String(Buffer.byteLength(body)) },
        });
        req.on("response", (res) => (res.resume(), resolve(res.statusCode!)));
        req.on("error", reject);
        req.flushHeaders();
        setTimeout(() => req.end(body), 200);
      });
    const statuses = await Promise.all(Array.from({ length: 8 }, (_, i) => register(i)));
    assert.deepEqual(statuses.sort(), [201, 201, 201, 429, 429, 429, 429, 429]);
    assert.equal((await own.svc.deps.db.selectFrom("users").select("id").execute()).length, 3);
  } finally {
    await own.close();
  }
});

test("an oversized registration form is answered with 400 and a reason, not a dropped connection", async () => {
  const res = await fetch(`${t.url}/auth/register`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ email: "big@example.test", password: "a good password", padding: "x".repeat(200_000) }),
  });
  assert.equal(res.status, 400);
  assert.match(await res.text(), /The form is too large\./);
  // The connection that carried it is not needed for the next one.
  assert.equal((await fetch(`${t.url}/auth/register`)).status, 200);
});
