// The native hasher (some 6 MB resident) is loaded by the first password check or new password:
// a desktop that signs in with its stored session never needs it.
let hasher: Promise<typeof import("@node-rs/argon2")> | null = null;
const argon2 = () => (hasher ??= import("@node-rs/argon2"));

export async function hashPassword(password: string): Promise<string> {
  const { hash, Algorithm } = await argon2();
  // OWASP's argon2id baseline: 19 MiB, two passes, one lane.
  return hash(password, { algorithm: Algorithm.Argon2id, memoryCost: 19456, timeCost: 2, parallelism: 1 });
}

export async function verifyPassword(stored: string, password: string): Promise<boolean> {
  const { verify } = await argon2();
  try {
    return await verify(stored, password);
  } catch {
    return false;
  }
}

let dummyHash: Promise<string> | null = null;
/** Spends the same time as a real check so unknown addresses cannot be told apart by timing. */
export async function burnPasswordCheck(password: string): Promise<void> {
  dummyHash ??= hashPassword("songloft-timing-equaliser");
  await verifyPassword(await dummyHash, password);
}

export const PASSWORD_MIN = 8;
export const PASSWORD_MAX = 256;
