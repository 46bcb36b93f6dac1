import { TRPCError } from "@trpc/server";

type Code = ConstructorParameters<typeof TRPCError>[0]["code"];

/**
 * An error whose message this service wrote for people. Anything else that reaches the error
 * shape (a library's own text, a stack overflow, a driver message) is replaced by a plain text
 * for its code, so callers never see our internals.
 */
export class ServiceError extends TRPCError {}

export function fail(code: Code, message: string): never {
  throw new ServiceError({ code, message });
}

export const notFound = (what: string): never => fail("NOT_FOUND", `${what} not found.`);

/** A unique index refused a row: two writers raced for the same id or name. */
export function isUniqueViolation(e: unknown): boolean {
  const msg = e instanceof Error ? e.message : String(e);
  return /UNIQUE constraint failed|duplicate key value/i.test(msg);
}
