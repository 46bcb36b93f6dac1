// Lets the load check outside this package use the same RPC client and envelope as the tests.
export { createTRPCClient, httpBatchLink } from "@trpc/client";
export { default as superjson } from "superjson";
