import crypto from "node:crypto";

export type LinkPurpose = "verify-email" | "reset-password";

interface LinkPayload {
  u: string; // user id
  p: LinkPurpose;
  e: number; // expiry, ms
  s: number; // the account's password-change stamp: a reset link dies once used
  m: string; // e-mail the link was sent to
}

export function signLink(secret: string, payload: LinkPayload): string {
  const body = Buffer.from(JSON.stringify(payload), "utf8").toString("base64url");
  const mac = crypto.createHmac("sha256", secret).update(body).digest("base64url");
  return `${body}.${mac}`;
}

export function readLink(secret: string, token: string, purpose: LinkPurpose, now: number): LinkPayload | null {
  const [body, mac] = token.split(".");
  if (!body || !mac) return null;
  const expected = crypto.createHmac("sha256", secret).update(body).digest();
  const given = Buffer.from(mac, "base64url");
  if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return null;
  let payload: LinkPayload;
  try {
    payload = JSON.parse(Buffer.from(body, "base64url").toString("utf8"));
  } catch {
    return null;
  }
  if (payload.p !== purpose || typeof payload.e !== "number" || payload.e < now) return null;
  return payload;
}
