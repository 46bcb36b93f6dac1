// The fake providers stand in for the real ones in the app's browser tests and here; what those
// tests prove about PKCE, state and refresh only holds if the fakes refuse what the real ones do.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { startCloudProviders, type CloudProviders, type FakeProvider } from "../../tests/fakes/cloud-providers.mjs";

let fakes: CloudProviders;
before(async () => {
  fakes = await startCloudProviders();
});
after(() => fakes.close());

const REDIRECT = "http://127.0.0.1:1/oauth-callback.html";
const CLIENTS: Record<string, string> = { dropbox: "test-dropbox-client", onedrive: "test-onedrive-client", "google-drive": "test-google-client" };
const b64url = (b: Buffer) => b.toString("base64url");
/** What each provider needs in the authorization to hand out a refresh token. */
const OFFLINE: Record<string, Record<string, string>> = {
  dropbox: { token_access_type: "offline" },
  onedrive: { scope: "Files.ReadWrite offline_access" },
  "google-drive": { access_type: "offline", prompt: "consent" },
};

async function authorize(fake: FakeProvider, over: Record<string, string> = {}) {
  const verifier = b64url(randomBytes(32));
  const url = new URL(fake.authorizeUrl);
  const params = {
    client_id: CLIENTS[fake.name]!, redirect_uri: REDIRECT, response_type: "code", scope: "s", state: "st-1",
    code_challenge: b64url(createHash("sha256").update(verifier).digest()), code_challenge_method: "S256", ...over,
  };
  for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
  const res = await fetch(url, { redirect: "manual" });
  const location = res.headers.get("location");
  return { res, verifier, back: location ? new URL(location) : null };
}

const token = (fake: FakeProvider, form: Record<string, string>) =>
  fetch(fake.tokenUrl, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: new URLSearchParams({ client_id: CLIENTS[fake.name]!, ...form }) });

test("token endpoints check the PKCE verifier, the redirect and single use, and refresh until revoked", async () => {
  for (const fake of [fakes.dropbox, fakes.onedrive, fakes.googleDrive] as FakeProvider[]) {
    fake.reset();
    const exchange = (code: string, verifier: string, redirect = REDIRECT) =>
      token(fake, { grant_type: "authorization_code", code, code_verifier: verifier, redirect_uri: redirect });

    const wrong = await authorize(fake);
    assert.equal(wrong.back?.searchParams.get("state"), "st-1", fake.name);
    const code = wrong.back!.searchParams.get("code")!;
    const refused = await exchange(code, b64url(randomBytes(32)));
    assert.equal(refused.status, 400, `${fake.name}: wrong verifier`);
    assert.equal(((await refused.json()) as { error: string }).error, "invalid_grant");
    assert.equal((await exchange(code, wrong.verifier)).status, 400, `${fake.name}: a refused code is spent`);

    const other = await authorize(fake);
    assert.equal((await exchange(other.back!.searchParams.get("code")!, other.verifier, "http://127.0.0.1:2/x")).status, 400, `${fake.name}: redirect mismatch`);

    const online = await authorize(fake);
    const onlineGrant = (await (await exchange(online.back!.searchParams.get("code")!, online.verifier)).json()) as Record<string, unknown>;
    assert.ok(onlineGrant.access_token && !("refresh_token" in onlineGrant), `${fake.name}: no refresh token without offline access`);

    const ok = await authorize(fake, OFFLINE[fake.name]);
    const okCode = ok.back!.searchParams.get("code")!;
    const granted = await exchange(okCode, ok.verifier);
    assert.equal(granted.status, 200, fake.name);
    const body = (await granted.json()) as { access_token: string; refresh_token: string; expires_in: number };
    assert.ok(body.access_token && body.refresh_token && body.expires_in > 0);
    assert.equal((await exchange(okCode, ok.verifier)).status, 400, `${fake.name}: a code works once`);

    const scope: Record<string, string> = fake.name === "onedrive" ? { scope: "Files.ReadWrite offline_access" } : {};
    const refreshed = await token(fake, { grant_type: "refresh_token", refresh_token: body.refresh_token, ...scope });
    assert.equal(refreshed.status, 200, fake.name);
    if (fake.name === "onedrive") assert.equal((await token(fake, { grant_type: "refresh_token", refresh_token: body.refresh_token })).status, 400, "OneDrive wants the scope");
    fake.revokeRefreshTokens();
    assert.equal((await token(fake, { grant_type: "refresh_token", refresh_token: body.refresh_token, ...scope })).status, 400, `${fake.name}: revoked`);
  }
});

test("authorization: refusals, the user's denial, a tampered state, and preflights for the app's page", async () => {
  const fake = fakes.dropbox;
  fake.reset();
  const refusals: Record<string, string>[] = [{ code_challenge_method: "plain" }, { client_id: "someone-else" }, { response_type: "token" }, { code_challenge: "" }];
  for (const over of refusals) {
    assert.equal((await authorize(fake, over)).res.status, 400, JSON.stringify(over));
  }
  fake.setAuthorizeMode("deny");
  const denied = await authorize(fake);
  assert.equal(denied.back?.searchParams.get("error"), "access_denied");
  assert.equal(denied.back?.searchParams.get("code"), null);
  fake.setAuthorizeMode("wrong-state");
  assert.notEqual((await authorize(fake)).back?.searchParams.get("state"), "st-1");
  fake.setAuthorizeMode("hold");
  const held = await authorize(fake);
  assert.equal(held.res.status, 200);
  assert.match(await held.res.text(), /id="allow" href="http:\/\/127\.0\.0\.1:1\/oauth-callback\.html\?code=/);

  const preflight = await fetch(`${fake.apiBase}/files/list_folder`, {
    method: "OPTIONS",
    headers: { origin: "http://127.0.0.1:5173", "access-control-request-method": "POST", "access-control-request-headers": "authorization, content-type" },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get("access-control-allow-origin"), "http://127.0.0.1:5173");
  assert.match(preflight.headers.get("access-control-allow-headers") ?? "", /authorization/);
});
