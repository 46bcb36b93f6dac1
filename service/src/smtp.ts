import net from "node:net";
import tls from "node:tls";
import crypto from "node:crypto";
import type { Mailer, MailMessage } from "./mail.js";

/**
 * Sends through a mail relay named by a URL: smtp://[user:pass@]host[:port] (upgraded with
 * STARTTLS when the relay offers it) or smtps://... (TLS from the start).
 */
export class SmtpMailer implements Mailer {
  private url: URL;
  constructor(url: string, private from: string, private log: (line: string) => void) {
    this.url = new URL(url);
    if (this.url.protocol !== "smtp:" && this.url.protocol !== "smtps:") throw new Error(`Not an smtp:// or smtps:// address: ${url}`);
  }

  async send(msg: MailMessage): Promise<string> {
    const host = this.url.hostname;
    const secure = this.url.protocol === "smtps:";
    const port = Number(this.url.port || (secure ? 465 : 25));
    let socket: net.Socket = secure ? tls.connect({ host, port, servername: host }) : net.connect({ host, port });
    socket.setTimeout(30_000, () => socket.destroy(new Error("The mail relay did not answer in time")));
    let buffer = "";
    let waiting: ((line: { code: number; text: string }) => void) | null = null;
    let failed: Error | null = null;
    const lines: Array<{ code: number; text: string }> = [];
    const attach = (s: net.Socket) => {
      s.setEncoding("utf8");
      s.on("data", (chunk: string) => {
        buffer += chunk;
        let i: number;
        let text = "";
        while ((i = buffer.indexOf("\r\n")) >= 0) {
          const line = buffer.slice(0, i);
          buffer = buffer.slice(i + 2);
          text += line.slice(4) + "\n";
          // "250-..." continues a reply; "250 ..." ends it.
          if (line[3] !== "-") {
            const reply = { code: Number(line.slice(0, 3)), text };
            text = "";
            if (waiting) {
              const w = waiting;
              waiting = null;
              w(reply);
            } else lines.push(reply);
          }
        }
      });
      s.on("error", (e) => {
        failed = e;
        waiting?.({ code: 0, text: e.message });
      });
    };
    attach(socket);
    const reply = () =>
      new Promise<{ code: number; text: string }>((resolve) => {
        if (failed) return resolve({ code: 0, text: (failed as Error).message });
        const queued = lines.shift();
        if (queued) resolve(queued);
        else waiting = resolve;
      });
    const expect = async (codes: number[], step: string) => {
      const r = await reply();
      if (!codes.includes(r.code)) throw new Error(`The mail relay refused ${step}: ${r.code} ${r.text.trim()}`);
      return r;
    };
    const command = async (line: string, codes: number[], step: string) => {
      socket.write(`${line}\r\n`);
      return expect(codes, step);
    };
    try {
      await expect([220], "the connection");
      let ehlo = await command("EHLO songloft.localhost", [250], "EHLO");
      if (!secure && /^STARTTLS$/im.test(ehlo.text)) {
        await command("STARTTLS", [220], "STARTTLS");
        socket.removeAllListeners("data");
        socket = tls.connect({ socket, servername: host });
        attach(socket);
        await new Promise<void>((resolve, reject) => {
          socket.once("secureConnect", () => resolve());
          socket.once("error", reject);
        });
        ehlo = await command("EHLO songloft.localhost", [250], "EHLO");
      }
      if (this.url.username) {
        const plain = Buffer.from(`\0${decodeURIComponent(this.url.username)}\0${decodeURIComponent(this.url.password)}`).toString("base64");
        await command(`AUTH PLAIN ${plain}`, [235], "the sign-in");
      }
      const clean = (s: string) => s.replace(/[\r\n<>]+/g, "");
      await command(`MAIL FROM:<${clean(this.from)}>`, [250], "the sender");
      await command(`RCPT TO:<${clean(msg.to)}>`, [250, 251], "the recipient");
      await command("DATA", [354], "the message");
      const headers = [
        `From: Songloft Zez <${clean(this.from)}>`,
        `To: <${clean(msg.to)}>`,
        `Subject: ${msg.subject.replace(/[\r\n]+/g, " ")}`,
        `Date: ${new Date().toUTCString()}`,
        `Message-ID: <${crypto.randomUUID()}@songloft.localhost>`,
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit",
      ];
      // Lines starting with a dot are doubled so the body cannot end the message early.
      const body = msg.text.replace(/\r?\n/g, "\r\n").replace(/^\./gm, "..");
      await command(`${headers.join("\r\n")}\r\n\r\n${body}\r\n.`, [250], "the message");
      socket.write("QUIT\r\n");
      this.log(`[mail] to ${clean(msg.to)}: ${msg.subject} -> ${host}:${port}`);
      return `${host}:${port}`;
    } finally {
      socket.end();
    }
  }
}
