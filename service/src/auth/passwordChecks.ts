import type { AppDeps } from "../trpc.js";
import { fail } from "../errors.js";
import { normaliseEmail } from "./accounts.js";

const TOO_MANY_ATTEMPTS = "Too many failed sign-in attempts. Please wait 15 minutes and try again.";

/**
 * Runs one password check under the failed-attempt limits of the account and of the caller's
 * address. The attempt is counted as a failure before the check starts, so checks that arrive
 * while others are still running see those as counted and cannot get past the limit; a
 * success takes the count back. Every procedure that checks a password goes through here, so a
 * signed-in session cannot be used to guess the password faster than signing in.
 */
export async function limitedPasswordCheck(deps: Pick<AppDeps, "loginLimiter" | "config">, email: string, ip: string, check: () => Promise<boolean>): Promise<boolean> {
  const { loginLimiter, config } = deps;
  const accountKey = `account:${normaliseEmail(email)}`;
  const addressKey = `address:${ip}`;
  const admitted = await loginLimiter.admit([
    [accountKey, config.loginLimits.perAccount],
    [addressKey, config.loginLimits.perAddress],
  ]);
  if (!admitted) fail("TOO_MANY_REQUESTS", TOO_MANY_ATTEMPTS);
  if (!(await check())) return false;
  await loginLimiter.clear(accountKey);
  await loginLimiter.forgetOne(addressKey);
  return true;
}
