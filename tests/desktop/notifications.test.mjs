// A writing reminder from the real desktop host reaches the desktop's
// notification service. The test owns a private session bus and the
// notification server on it (org.freedesktop.Notifications), so what it sees
// is exactly what the host sent, and nothing reaches the machine's own desktop.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

// A build of one's own (another build directory) can be pointed at instead of the shared one.
const BINARY = process.env.SONGLOFT_DESKTOP_TEST_BINARY ?? TEST_BINARY;
const email = `reminder${Date.now()}@example.test`;
const password = "a long enough password";

// Debian's python3-gi: owns the well-known name and answers the calls a
// notification daemon answers, printing each Notify as one JSON line.
const SERVER = String.raw`
import json, sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

node = Gio.DBusNodeInfo.new_for_xml(XML)
count = [0]

def call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        count[0] += 1
        print(json.dumps({"app": app, "summary": summary, "body": body, "sender": sender}), flush=True)
        invocation.return_value(GLib.Variant("(u)", (count[0],)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "songloft-tests", "1.0", "1.2")))
    else:
        invocation.return_value(None)

def acquired(conn, name):
    conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], call, None, None)
    print(json.dumps({"ready": name}), flush=True)

Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, None, acquired, lambda *a: sys.exit(3))
GLib.MainLoop().run()
`;

/** Starts `cmd` and resolves with it once a stdout line satisfies `ready`; every line goes to `lines`. */
function startLines(cmd, args, env, ready, lines = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let buf = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`${cmd} did not start:\n${buf}${err}`)), 15_000);
    proc.stdout.on("data", (d) => {
      buf += d;
      let i;
      while ((i = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        lines.push(line);
        if (ready(line)) {
          clearTimeout(timer);
          resolve({ proc, lines, stderr: () => err });
        }
      }
    });
    proc.stderr.on("data", (d) => (err += d));
    proc.once("exit", (code) => reject(new Error(`${cmd} exited with ${code}:\n${err}`)));
  });
}

async function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise((r) => proc.once("exit", r));
  proc.kill("SIGTERM");
  await exited;
}

async function rpc(origin, token, procedure, input) {
  const r = await fetch(`${origin}/api/trpc/${procedure}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ json: input }),
  });
  const body = await r.json();
  if (!r.ok) throw new Error(`${procedure}: ${JSON.stringify(body)}`);
  return body.result.data.json;
}

let scratch, bus, server, service, profile, driver, session;
const notified = [];

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "songloft-notify-"));
  bus = await startLines(
    "dbus-daemon",
    ["--session", "--nofork", "--nopidfile", "--print-address=1", `--address=unix:path=${join(scratch, "bus")}`],
    process.env,
    (line) => line.startsWith("unix:"),
  );
  const address = bus.lines.find((l) => l.startsWith("unix:"));
  const busEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  server = await startLines("/usr/bin/python3", ["-c", SERVER], busEnv, (line) => line.includes('"ready"'), notified);

  service = await startAccountService({ email, password });
  // A reminder set for midnight is due as soon as the workspace opens.
  const { token } = await rpc(service.origin, null, "auth.login", { email, password });
  await rpc(service.origin, token, "user.patchPreferences", {
    notifications: { enabled: true, dailyWritingReminder: true, dailyReminderTime: "0:00" },
  });

  profile = makeProfile();
  driver = await Driver.start({ ...profile.env, DBUS_SESSION_BUS_ADDRESS: address, SONGLOFT_TEST_SERVICE_ORIGIN: service.origin });
  session = await driver.newSession(BINARY);
});

after(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  profile?.dispose();
  await service?.stop();
  await stop(server?.proc);
  await stop(bus?.proc);
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("a due writing reminder raises a desktop notification from the host, with permission already granted", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  // The app's own pages may notify without asking the writer first.
  assert.equal(await session.execute("return Notification.permission"), "granted");

  await session.fill(byTestId("account.sign-in.email"), email);
  await session.fill(byTestId("account.sign-in.password"), password);
  await session.click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

  const deadline = Date.now() + 20_000;
  while (!notified.some((l) => l.includes('"summary"')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const calls = notified.filter((l) => l.includes('"summary"')).map((l) => JSON.parse(l));
  assert.equal(calls.length, 1, `notifications seen: ${JSON.stringify(notified)}\n${server.stderr()}`);
  assert.equal(calls[0].summary, "Songloft Zez");
  assert.equal(calls[0].body, "Time to write — keep your streak going!");

  // Shown on the desktop, so not repeated in the window.
  const toasts = await session.execute(`return [...document.querySelectorAll('${byTestId("shell.toast")}')].map((t) => t.textContent)`);
  assert.deepEqual(toasts.filter((t) => t.startsWith("Time to write")), []);
});
