import crypto from "node:crypto";

export function newToken(): string {
  return crypto.randomBytes(32).toString("base64url");
}

/** Tokens are stored only as this hash, so a copied database yields no usable sessions. */
export function hashToken(token: string): string {
  return crypto.createHash("sha256").update(token, "utf8").digest("hex");
}

export function newId(prefix: string): string {
  return `${prefix}_${crypto.randomUUID()}`;
}
