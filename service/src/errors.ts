import { TRPCError } from "@trpc/server";

type Code = ConstructorParameters<typeof TRPCError>[0]["code"];

export function fail(code: Code, message: string): never {
  throw new TRPCError({ code, message });
}

export const notFound = (what: string): never => fail("NOT_FOUND", `${what} not found.`);
