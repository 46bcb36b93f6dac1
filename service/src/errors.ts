import { TRPCError } from "@trpc/server";

type Code = ConstructorParameters<typeof TRPCError>[0]["code"];

export function fail(code: Code, message: string): never {
  throw new TRPCError({ code, message });
}

export const notFound = (what: string): never => fail("NOT_FOUND", `${what} not found.`);

/** A unique index refused a row: two writers raced for the same id or name. */
export function isUniqueViolation(e: unknown): boolean {
  const msg = e instanceof Error ? e.message : String(e);
  return /UNIQUE constraint failed|duplicate key value/i.test(msg);
}
