import type http from "node:http";

/**
 * The address that per-address limits count against. Behind a load balancer every request comes
 * from the balancer, so its own address would put all callers under one allowance; a proxy the
 * operator names is believed about the caller it saw (the last address it added to
 * X-Forwarded-For). Anyone else's X-Forwarded-For is ignored: callers could otherwise pick a new
 * address for each attempt.
 */
export function callerAddress(req: http.IncomingMessage, trustedProxies: ReadonlySet<string>): string {
  const peer = normalise(req.socket.remoteAddress ?? "unknown");
  if (!trustedProxies.has(peer)) return peer;
  const header = req.headers["x-forwarded-for"];
  const list = (Array.isArray(header) ? header.join(",") : (header ?? "")).split(",").map((s) => s.trim()).filter(Boolean);
  const seen = list.at(-1);
  return seen ? normalise(seen) : peer;
}

/** IPv4 callers on a dual-stack socket show up as ::ffff:a.b.c.d. */
function normalise(address: string): string {
  return address.startsWith("::ffff:") && address.includes(".") ? address.slice(7) : address;
}
