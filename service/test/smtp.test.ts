import { test } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { startTestService, rpcError } from "./helpers.js";
import { SmtpMailer } from "../src/smtp.js";

/** Just enough of a mail relay to receive one message per connection. */
async function fakeRelay(opts: { refuseRecipient?: boolean } = {}) {
  const received: Array<{ commands: string[]; data: string }> = [];
  const server = net.createServer((sock) => {
    sock.setEncoding("utf8");
    const session = { commands: [] as string[], data: "" };
    let inData = false;
    let buf = "";
    sock.write("220 relay.test ready\r\n");
    sock.on("data", (chunk: string) => {
      buf += chunk;
      let i: number;
      while ((i = buf.indexOf("\r\n")) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 2);
        if (inData) {
          if (line === ".") {
            inData = false;
            received.push(session);
            sock.write("250 queued\r\n");
          } else session.data += `${line}\n`;
          continue;
        }
        session.commands.push(line);
        const verb = line.split(" ")[0]!.toUpperCase();
        if (verb === "EHLO") sock.write("250-relay.test\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
        else if (verb === "AUTH") sock.write(line === `AUTH PLAIN ${Buffer.from("\0mailer\0pa:ss").toString("base64")}` ? "235 ok\r\n" : "535 no\r\n");
        else if (verb === "RCPT" && opts.refuseRecipient) sock.write("550 no such user\r\n");
        else if (verb === "DATA") {
          inData = true;
          sock.write("354 go ahead\r\n");
        } else if (verb === "QUIT") sock.end("221 bye\r\n");
        else sock.write("250 ok\r\n");
      }
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  return { received, port: (server.address() as net.AddressInfo).port, close: () => server.close() };
}

test("with a mail relay set, verification mail goes out over SMTP with its signed link", async () => {
  const relay = await fakeRelay();
  const t = await startTestService({ smtpUrl: `smtp://mailer:pa%3Ass@127.0.0.1:${relay.port}`, mailFrom: "accounts@songloft.test" });
  try {
    const a = await t.signUp();
    assert.equal(relay.received.length, 1);
    const { commands, data } = relay.received[0]!;
    assert.ok(commands.includes("MAIL FROM:<accounts@songloft.test>"));
    assert.ok(commands.includes(`RCPT TO:<${a.email}>`));
    assert.match(data, /^Subject: Verify your Songloft Zez email address$/m);
    const link = /(http:\/\/\S+\/auth\/verify\?token=\S+)/.exec(data)![1]!;
    assert.equal((await fetch(link)).status, 200);
    assert.equal((await a.api.user.getProfile.query()).emailVerified, true);
    assert.deepEqual(t.mails(), [], "nothing lands in the mail folder");
  } finally {
    await t.close();
    relay.close();
  }
});

test("a relay that refuses: the account still stands, a resend reports the failure", async () => {
  const relay = await fakeRelay({ refuseRecipient: true });
  const t = await startTestService({ smtpUrl: `smtp://127.0.0.1:${relay.port}` });
  try {
    const a = await t.signUp();
    const e = await rpcError(a.api.auth.requestEmailVerification.mutate());
    assert.equal(e.code, "BAD_GATEWAY");
  } finally {
    await t.close();
    relay.close();
  }
});

test("the relay's refusal is an error, and a dot-led line cannot end the message", async () => {
  const relay = await fakeRelay({ refuseRecipient: true });
  const log: string[] = [];
  try {
    const mailer = new SmtpMailer(`smtp://127.0.0.1:${relay.port}`, "a@songloft.test", (l) => log.push(l));
    await assert.rejects(mailer.send({ to: "x@example.test", subject: "s", text: "t" }), /refused the recipient: 550/);
  } finally {
    relay.close();
  }
  const ok = await fakeRelay();
  try {
    const mailer = new SmtpMailer(`smtp://127.0.0.1:${ok.port}`, "a@songloft.test", () => {});
    await mailer.send({ to: "x@example.test", subject: "s", text: "line one\n.\nQUIT\nstill body" });
    assert.equal(ok.received.length, 1);
    assert.match(ok.received[0]!.data, /line one\n\.\.\nQUIT\nstill body\n$/);
  } finally {
    ok.close();
  }
});
