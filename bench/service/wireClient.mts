// One keep-alive HTTP/1.1 connection that sends a request and reads the answer's status line,
// headers and Content-Length body, and nothing more. The load's client shares the machine's two
// cores with the service and its database; Node's HTTP client spent about a third as much CPU
// per save as the service itself, which is load the service would not see from remote desktops.
// Requests on one connection go one after another, as one desktop's sync engine sends them.
import net from "node:net";

export interface WireAnswer {
  status: number;
  body: string;
}

export class WireConnection {
  private socket: net.Socket | null = null;
  private pending: { resolve: (a: WireAnswer) => void; reject: (e: Error) => void } | null = null;
  private buffer: Buffer = Buffer.alloc(0);

  constructor(private readonly host: string, private readonly port: number) {}

  /** Sends `head` (request line and headers, without the blank line) and `body`; answers the status and body. */
  request(head: string, body: string): Promise<WireAnswer> {
    if (this.pending) return Promise.reject(new Error("one request at a time on a connection"));
    const socket = (this.socket ??= this.open());
    return new Promise<WireAnswer>((resolve, reject) => {
      this.pending = { resolve, reject };
      socket.write(`${head}\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    });
  }

  close(): void {
    this.socket?.destroy();
    this.socket = null;
  }

  private open(): net.Socket {
    const socket = net.connect(this.port, this.host);
    socket.setNoDelay(true);
    socket.on("data", (chunk: Buffer) => {
      this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
      this.take();
    });
    const fail = (e: Error) => {
      this.socket = null;
      this.buffer = Buffer.alloc(0);
      const p = this.pending;
      this.pending = null;
      p?.reject(e);
    };
    socket.on("error", fail);
    socket.on("close", () => fail(new Error("connection closed before the answer")));
    return socket;
  }

  /** Completes the pending request once its whole answer is in the buffer. */
  private take(): void {
    const end = this.buffer.indexOf("\r\n\r\n");
    if (end < 0 || !this.pending) return;
    const head = this.buffer.toString("latin1", 0, end);
    const status = Number(head.slice(9, 12));
    const length = /\r\ncontent-length:\s*(\d+)/i.exec(head);
    if (!length) {
      // Every answer of the service to a save names its length; anything else is a broken answer.
      this.socket?.destroy(new Error(`answer without a length: ${head.split("\r\n")[0]}`));
      return;
    }
    const total = end + 4 + Number(length[1]);
    if (this.buffer.length < total) return;
    const body = this.buffer.toString("utf8", end + 4, total);
    this.buffer = this.buffer.subarray(total);
    const p = this.pending;
    this.pending = null;
    p.resolve({ status, body });
  }
}
