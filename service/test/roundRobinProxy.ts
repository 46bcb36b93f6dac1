import http from "node:http";

export interface RoundRobinProxy {
  url: string;
  /** Requests answered by each upstream so far, in the order given. */
  served: number[];
  close(): Promise<void>;
}

/**
 * A load balancer on loopback for tests and benchmarks: each request, not each connection, goes
 * to the next upstream in turn, so a client on one keep-alive connection meets every instance.
 * `upstreams` is read per request, so callers may restart an instance on another port.
 */
export async function startRoundRobinProxy(upstreams: () => string[]): Promise<RoundRobinProxy> {
  let next = 0;
  const served: number[] = [];
  const agent = new http.Agent({ keepAlive: true, maxSockets: 256 });
  const server = http.createServer(async (req, res) => {
    const list = upstreams();
    const index = next++ % list.length;
    const target = new URL(req.url ?? "/", list[index]);
    // As load balancers do: the caller this proxy saw is added after whatever the request claimed.
    const claimed = req.headers["x-forwarded-for"];
    const peer = req.socket.remoteAddress ?? "";
    const headers = { ...req.headers, host: target.host, "x-forwarded-for": claimed ? `${claimed}, ${peer}` : peer };
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const body = Buffer.concat(chunks);
    const send = (retry: boolean) => {
      const out = http.request(target, { method: req.method, headers, agent: retry ? agent : false }, (answer) => {
        served[index] = (served[index] ?? 0) + 1;
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      });
      out.on("error", () => {
        // An idle pooled connection the instance closed just as it was reused: the request never
        // arrived, so it is sent again on a new connection, as a balancer would.
        if (retry && out.reusedSocket) return send(false);
        if (!res.headersSent) res.writeHead(502, { "content-type": "text/plain" });
        res.end("upstream unavailable");
      });
      out.end(body);
    };
    send(true);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    served,
    async close() {
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      agent.destroy();
    },
  };
}
