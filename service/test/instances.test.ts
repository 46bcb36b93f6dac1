// Several instances over one database behind a load balancer: whatever a caller could play off
// between instances (limits, hand-offs, the authority) must be the same on each.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import superjson from "superjson";
import { createTRPCClient, httpBatchLink } from "@trpc/client";
import type { AppRouter } from "../src/router.js";
import { PG_ADMIN_URL, rpcError, newSongId, freshPgDatabase, CURRENT_CLIENT } from "./helpers.js";
import { startInstancePair as startProcesses, type InstancePair } from "./instancePair.js";
import { FakeProvider } from "./fixtures/fakeProvider.js";

const pgOnly = { skip: !PG_ADMIN_URL && "needs PostgreSQL" };

interface Pair extends InstancePair {
  /** Through the proxy, or straight to one instance. */
  client(opts?: { token?: string; via?: 0 | 1 }): ReturnType<typeof createTRPCClient<AppRouter>>;
}

/** Separate processes, so nothing held in one process's memory can pass for shared state. */
async function startInstancePair(env: NodeJS.ProcessEnv = {}): Promise<Pair> {
  const db = await freshPgDatabase();
  const pair = await startProcesses(db.url, env).catch(async (e) => {
    await db.drop();
    throw e;
  });
  return {
    ...pair,
    client: (opts = {}) =>
      createTRPCClient<AppRouter>({
        links: [
          httpBatchLink({
            url: `${opts.via === undefined ? pair.url : pair.instances[opts.via].url}/api/trpc`,
            transformer: superjson,
            headers: () => ({ ...(opts.token ? { authorization: `Bearer ${opts.token}` } : {}), "x-songloft-client": CURRENT_CLIENT }),
          }),
        ],
      }),
    async close() {
      await pair.close();
      await db.drop();
    },
  };
}

async function register(origin: string, email: string, password = "correct horse battery"): Promise<number> {
  const res = await fetch(`${origin}/auth/register`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ email, password }),
  });
  await res.text();
  return res.status;
}

test("sign-in and registration limits hold across instances", pgOnly, async () => {
  const pair = await startInstancePair({ SONGLOFT_REGISTRATIONS_PER_HOUR: "3" });
  try {
    assert.equal(await register(pair.url, "limited@example.test"), 201);
    // Sent at once, spread over both instances: exactly five are checked, whichever instance
    // each one reached; each instance alone saw fewer than five.
    const burst = await Promise.all(
      Array.from({ length: 10 }, (_, i) => rpcError(pair.client().auth.login.mutate({ email: "limited@example.test", password: `wrong ${i}` }))),
    );
    assert.deepEqual(
      burst.map((e) => e.code).sort(),
      [...Array(5).fill("TOO_MANY_REQUESTS"), ...Array(5).fill("UNAUTHORIZED")],
    );
    for (const via of [0, 1] as const) {
      const refused = await rpcError(pair.client({ via }).auth.login.mutate({ email: "limited@example.test", password: "correct horse battery" }));
      assert.equal(refused.code, "TOO_MANY_REQUESTS", `instance ${via} refuses the right password too`);
    }
    // The hourly registration limit of the address: two more, then refused on either instance.
    assert.equal(await register(pair.url, "second@example.test"), 201);
    assert.equal(await register(pair.url, "third@example.test"), 201);
    assert.equal(await register(pair.instances[0].url, "fourth@example.test"), 429);
    assert.equal(await register(pair.instances[1].url, "fifth@example.test"), 429);
  } finally {
    await pair.close();
  }
});

test("a desktop hand-off started on one instance completes on the other; wrong codes are counted once for all", pgOnly, async () => {
  const idp = new FakeProvider();
  await idp.start();
  const pair = await startInstancePair({
    SONGLOFT_OAUTH_GOOGLE_CLIENT_ID: "songloft-test",
    SONGLOFT_OAUTH_GOOGLE_CLIENT_SECRET: "s3cret",
    SONGLOFT_OAUTH_GOOGLE_AUTHORIZE_URL: `${idp.url}/authorize`,
    SONGLOFT_OAUTH_GOOGLE_TOKEN_URL: `${idp.url}/token`,
    SONGLOFT_OAUTH_GOOGLE_USERINFO_URL: `${idp.url}/userinfo`,
  });
  try {
    const [a, b] = pair.instances;
    const submit = (origin: string, oauthUrl: string, code: string) =>
      fetch(`${origin}/auth/desktop`, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ state: new URL(oauthUrl).searchParams.get("state")!, code }),
        redirect: "manual",
      });

    idp.nextUser = { sub: "g-pair", email: "pair@example.test", email_verified: true };
    const init = await pair.client({ via: 0 }).auth.initDesktopOAuth.mutate({ provider: "google" });
    assert.ok(init.oauthUrl.startsWith(`${pair.url}/auth/desktop?state=`), "the browser is sent to the shared address");
    const sent = await submit(b.url, init.oauthUrl, init.userCode);
    assert.equal(sent.status, 303);
    const atProvider = await fetch(sent.headers.get("location")!, { redirect: "manual" });
    const back = await fetch(atProvider.headers.get("location")!);
    assert.equal(back.status, 200);
    const ready = await pair.client({ via: 0 }).auth.pollDesktopOAuth.query({ nonce: init.nonce });
    assert.equal(ready.ready, true);
    assert.equal(JSON.parse(ready.userJson!).email, "pair@example.test");
    assert.equal((await rpcError(pair.client({ via: 1 }).auth.pollDesktopOAuth.query({ nonce: init.nonce }))).code, "NOT_FOUND", "handed out once, not once per instance");

    const other = await pair.client({ via: 1 }).auth.initDesktopOAuth.mutate({ provider: "google" });
    const wrong = other.userCode === "000000" ? "111111" : "000000";
    for (let i = 0; i < 5; i++) assert.equal((await submit(i % 2 ? b.url : a.url, other.oauthUrl, wrong)).status, 400);
    const locked = await submit(a.url, other.oauthUrl, other.userCode);
    assert.equal(locked.status, 400);
    assert.match(await locked.text(), /Too many wrong codes/);
  } finally {
    await pair.close();
    idp.server.close();
  }
});

test("both instances sign as one authority, with the key in the database only", pgOnly, async () => {
  const pair = await startInstancePair();
  try {
    assert.equal(await register(pair.url, "stamp@example.test"), 201);
    const { token } = await pair.client().auth.login.mutate({ email: "stamp@example.test", password: "correct horse battery" });
    const certs = [];
    for (const via of [0, 1] as const) {
      const api = pair.client({ via, token });
      const id = newSongId();
      await api.song.create.mutate({ id, title: `On ${via}`, lyrics: "stamped here" });
      const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
      certs.push((await api.timestamp.create.mutate({ songId: id, versionId: version.id })).certificate as any);
    }
    assert.equal(certs[0].authority.caCertificatePem, certs[1].authority.caCertificatePem);
    assert.notEqual(certs[0].timestamp.serialNumber, certs[1].timestamp.serialNumber);
    for (const inst of pair.instances) {
      const dir = path.join(inst.dataDir, "tsa");
      assert.equal(fs.readFileSync(path.join(dir, "tsa-ca.pem"), "utf8"), certs[0].authority.caCertificatePem);
      assert.ok(!fs.existsSync(path.join(dir, "tsa-key.pem")));
    }
  } finally {
    await pair.close();
  }
});

/** A registration sent from a loopback address of our choosing, as a distinct caller. */
function registerFrom(localAddress: string, origin: string, email: string, forwardedFor?: string): Promise<number> {
  const body = new URLSearchParams({ email, password: "correct horse battery" }).toString();
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${origin}/auth/register`,
      {
        method: "POST",
        localAddress,
        headers: { "content-type": "application/x-www-form-urlencoded", ...(forwardedFor ? { "x-forwarded-for": forwardedFor } : {}) },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode!));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

test("behind a named load balancer, each caller has its own address allowance, and nobody else can claim one", pgOnly, async () => {
  const pair = await startInstancePair({ SONGLOFT_REGISTRATIONS_PER_HOUR: "1", SONGLOFT_TRUSTED_PROXIES: "127.0.0.1" });
  try {
    assert.equal(await registerFrom("127.0.0.2", pair.url, "first@example.test"), 201);
    assert.equal(await registerFrom("127.0.0.3", pair.url, "second@example.test"), 201, "another caller is not counted as the balancer");
    assert.equal(await registerFrom("127.0.0.2", pair.url, "third@example.test", "198.51.100.7"), 429, "a claimed address is not believed");
    assert.equal(await registerFrom("127.0.0.3", pair.instances[0].url, "fourth@example.test", "198.51.100.8"), 429, "only the named balancer is believed");
  } finally {
    await pair.close();
  }
});
