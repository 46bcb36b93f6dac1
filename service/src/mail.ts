import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";

export interface MailMessage {
  to: string;
  subject: string;
  text: string;
}

export interface Mailer {
  send(msg: MailMessage): Promise<string>;
}

/** Without a mail relay the messages land in a folder and the log, where an operator can pick them up. */
export class FolderMailer implements Mailer {
  constructor(private dir: string, private log: (line: string) => void) {}

  async send(msg: MailMessage): Promise<string> {
    fs.mkdirSync(this.dir, { recursive: true, mode: 0o700 });
    const name = `${new Date().toISOString().replace(/[:.]/g, "-")}-${crypto.randomBytes(4).toString("hex")}.eml`;
    const file = path.join(this.dir, name);
    const headerSafe = (s: string) => s.replace(/[\r\n]+/g, " ");
    const content = [
      `To: ${headerSafe(msg.to)}`,
      `Subject: ${headerSafe(msg.subject)}`,
      `Date: ${new Date().toUTCString()}`,
      "Content-Type: text/plain; charset=utf-8",
      "",
      msg.text,
      "",
    ].join("\r\n");
    fs.writeFileSync(file, content, { mode: 0o600 });
    this.log(`[mail] to ${headerSafe(msg.to)}: ${headerSafe(msg.subject)} -> ${file}`);
    return file;
  }
}
