import crypto from "node:crypto";
import type { AppDeps } from "../trpc.js";
import type { OAuthProviderConfig } from "../config.js";
import { normaliseEmail, registerAccount } from "../auth/accounts.js";

const MAX_CODE_ATTEMPTS = 5;

export type FlowResult = { kind: "redirect"; location: string } | { kind: "error"; message: string } | { kind: "done" };

function providerOf(deps: AppDeps, name: string): OAuthProviderConfig | null {
  return name === "google" || name === "facebook" ? deps.config.oauth[name] : null;
}

const callbackUrl = (deps: AppDeps) => `${deps.config.publicOrigin}/auth/oauth/callback`;

/** The person types the code the desktop window shows; only then do we send them to the provider. */
export async function submitDesktopCode(deps: AppDeps, state: string, code: string): Promise<FlowResult> {
  const row = await deps.db.selectFrom("desktop_oauth").selectAll().where("state", "=", state).executeTakeFirst();
  const now = deps.config.now();
  if (!row || row.expires_at <= now || row.consumed_at !== null || row.user_id !== null) {
    return { kind: "error", message: "This sign-in request has expired. Start again from the app." };
  }
  // The try is counted in the shared row before the code is compared, so guesses spread over
  // instances, or sent in parallel, share the one allowance.
  const counted = await deps.db
    .updateTable("desktop_oauth")
    .set((eb) => ({ code_attempts: eb("code_attempts", "+", 1) }))
    .where("state", "=", state)
    .where("code_attempts", "<", MAX_CODE_ATTEMPTS)
    .executeTakeFirst();
  if (Number(counted.numUpdatedRows) !== 1) return { kind: "error", message: "Too many wrong codes. Start again from the app." };
  const given = code.replace(/\s+/g, "");
  if (given.length !== row.user_code.length || !crypto.timingSafeEqual(Buffer.from(given), Buffer.from(row.user_code))) {
    return { kind: "error", message: "That code does not match the one in the app." };
  }
  // The right code is not a failure: typing it again (a reload) must not use up the allowance.
  await deps.db
    .updateTable("desktop_oauth")
    .set((eb) => ({ code_attempts: eb("code_attempts", "-", 1) }))
    .where("state", "=", state)
    .execute();
  const provider = providerOf(deps, row.provider);
  if (!provider) return { kind: "error", message: "This sign-in method is not available." };
  const url = new URL(provider.authorizeUrl);
  url.searchParams.set("client_id", provider.clientId);
  url.searchParams.set("redirect_uri", callbackUrl(deps));
  url.searchParams.set("response_type", "code");
  url.searchParams.set("scope", provider.scope);
  url.searchParams.set("state", state);
  return { kind: "redirect", location: url.toString() };
}

interface ProviderUser {
  subject: string;
  email: string | null;
  emailVerified: boolean;
  name: string | null;
}

async function fetchProviderUser(provider: OAuthProviderConfig, code: string, redirectUri: string): Promise<ProviderUser> {
  const tokenRes = await fetch(provider.tokenUrl, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded", accept: "application/json" },
    body: new URLSearchParams({
      grant_type: "authorization_code",
      code,
      redirect_uri: redirectUri,
      client_id: provider.clientId,
      client_secret: provider.clientSecret,
    }),
    signal: AbortSignal.timeout(15_000),
  });
  if (!tokenRes.ok) throw new Error(`token endpoint answered HTTP ${tokenRes.status}`);
  const tokenJson = (await tokenRes.json()) as { access_token?: unknown };
  if (typeof tokenJson.access_token !== "string") throw new Error("token endpoint sent no access token");
  const infoRes = await fetch(provider.userInfoUrl, {
    headers: { authorization: `Bearer ${tokenJson.access_token}`, accept: "application/json" },
    signal: AbortSignal.timeout(15_000),
  });
  if (!infoRes.ok) throw new Error(`user-info endpoint answered HTTP ${infoRes.status}`);
  const info = (await infoRes.json()) as Record<string, unknown>;
  const subject = typeof info.sub === "string" ? info.sub : typeof info.id === "string" ? info.id : null;
  if (!subject) throw new Error("user-info endpoint sent no subject");
  return {
    subject,
    email: typeof info.email === "string" ? info.email : null,
    // Providers that list only confirmed addresses do not send the flag.
    emailVerified: info.email_verified === undefined ? true : info.email_verified === true || info.email_verified === "true",
    name: typeof info.name === "string" ? info.name : null,
  };
}

export async function completeCallback(deps: AppDeps, state: string, code: string): Promise<FlowResult> {
  const now = deps.config.now();
  const row = await deps.db.selectFrom("desktop_oauth").selectAll().where("state", "=", state).executeTakeFirst();
  if (!row || row.expires_at <= now || row.consumed_at !== null || row.user_id !== null) {
    return { kind: "error", message: "This sign-in request has expired. Start again from the app." };
  }
  const provider = providerOf(deps, row.provider);
  if (!provider) return { kind: "error", message: "This sign-in method is not available." };
  let who: ProviderUser;
  try {
    who = await fetchProviderUser(provider, code, callbackUrl(deps));
  } catch (e) {
    deps.log(`[oauth] ${row.provider}: ${e instanceof Error ? e.message : String(e)}`);
    return { kind: "error", message: "The sign-in provider did not confirm who you are. Please try again." };
  }
  const identity = await deps.db
    .selectFrom("oauth_identities")
    .select("user_id")
    .where("provider", "=", row.provider)
    .where("subject", "=", who.subject)
    .executeTakeFirst();
  let userId = identity?.user_id ?? null;
  if (!userId) {
    if (!who.email || !who.emailVerified) {
      return { kind: "error", message: "Your account with this provider has no confirmed email address." };
    }
    const existing = await deps.db.selectFrom("users").select("id").where("email", "=", normaliseEmail(who.email)).executeTakeFirst();
    // A confirmed address at the provider proves ownership of the matching account here.
    userId = existing?.id ?? (await registerAccount(deps, who.email, null, { verified: true, displayName: who.name })).id;
    await deps.db
      .insertInto("oauth_identities")
      .values({ provider: row.provider, subject: who.subject, user_id: userId, created_at: now })
      .execute();
    if (existing) await deps.db.updateTable("users").set({ email_verified: 1 }).where("id", "=", userId).execute();
  }
  await deps.db.updateTable("desktop_oauth").set({ user_id: userId }).where("state", "=", state).where("user_id", "is", null).execute();
  return { kind: "done" };
}

