// One app per user: a second start hands its files to the running window and
// leaves at once, without ever opening the web view's storage itself.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { RELEASE_BINARY, TEST_BINARY, freePort, makeProfile } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";

// The title of the top-level X window holding the input focus ("" for none),
// read through Xlib so the test needs no extra tool.
const FOCUS_SCRIPT = `
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
focus, revert = ctypes.c_ulong(), ctypes.c_int()
x.XGetInputFocus(d, ctypes.byref(focus), ctypes.byref(revert))
w, name = focus.value, ""
while w > 1:
    n = ctypes.c_char_p()
    if x.XFetchName(d, w, ctypes.byref(n)) and n.value:
        name = n.value.decode()
        break
    root, parent, kids, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
    if not x.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(count)):
        break
    w = parent.value if parent.value != root.value else 0
print(name)
`;

function focusedWindowTitle() {
  const r = spawnSync("python3", ["-c", FOCUS_SCRIPT], { encoding: "utf8", timeout: 10_000 });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

function logText(profile) {
  try {
    return readFileSync(join(profile.env.XDG_STATE_HOME, APP_ID, "logs", "songloft-pro.log"), "utf8");
  } catch {
    return "";
  }
}

async function waitForLog(profile, pattern, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (pattern.test(logText(profile))) return;
    await sleep(100);
  }
  assert.fail(`the log never matched ${pattern}:\n${logText(profile)}`);
}

function run(binary, args, env, cwd) {
  return new Promise((resolve) => {
    const proc = spawn(binary, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    proc.stdout.on("data", (d) => (output += d));
    proc.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => proc.kill("SIGKILL"), 30_000);
    proc.on("exit", (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, output });
    });
  });
}

test("a second start hands its files to the running window, brings it forward and exits 0", async (t) => {
  const profile = makeProfile();
  const env = {
    ...process.env,
    ...profile.env,
    NO_AT_BRIDGE: "1",
    SONGLOFT_TEST_SERVICE_ORIGIN: `http://127.0.0.1:${await freePort()}`,
  };
  const first = spawn(TEST_BINARY, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let firstErr = "";
  first.stderr.on("data", (d) => (firstErr += d));
  try {
    await waitForLog(profile, /first render after \d+ ms/);

    // Relative names are resolved where the second start ran, not where the
    // first one runs.
    const songs = join(profile.root, "songs");
    mkdirSync(songs);
    // On a bare virtual display nothing gives the window the focus but us;
    // a desktop with a window manager may have done so already.
    const focusedBefore = focusedWindowTitle();
    const second = await run(TEST_BINARY, ["Night Drive.spro", "/elsewhere/Tour.sproj", "notes.txt"], env, songs);
    assert.equal(second.status, 0, second.output);
    assert.match(second.output, /already running/);
    assert.doesNotMatch(second.output, /starting on/, "the second start must not build a window");

    await waitForLog(profile, /a second start handed over 3 file\(s\)/);
    const log = logText(profile);
    assert.match(log, new RegExp(`asked to open ${join(songs, "Night Drive.spro")} \\(second start\\); opening files is not available yet`));
    assert.match(log, /asked to open \/elsewhere\/Tour\.sproj \(second start\)/);
    assert.match(log, /\[WARN\] \[instance\] asked to open .*notes\.txt \(second start\); not a song, project or skin file/);
    assert.equal(log.match(/starting on/g).length, 1);
    assert.equal(first.exitCode, null, `the first instance ended:\n${firstErr}`);
    if (focusedBefore === "Songloft Zez") {
      t.diagnostic("the window had the focus before the second start; not checking that it was brought forward");
    } else {
      const deadline = Date.now() + 5_000;
      while (focusedWindowTitle() !== "Songloft Zez" && Date.now() < deadline) await sleep(100);
      assert.equal(focusedWindowTitle(), "Songloft Zez", "the running window did not take the focus");
    }

    // The first one's own command line goes the same way, once it runs again.
    first.kill("SIGTERM");
    await new Promise((r) => (first.exitCode !== null || first.signalCode !== null ? r() : first.once("exit", r)));
    const again = spawn(TEST_BINARY, ["--", "-B-side.skn"], { env, cwd: songs, stdio: "ignore" });
    try {
      await waitForLog(profile, new RegExp(`asked to open ${join(songs, "-B-side.skn")} \\(command line\\)`));
    } finally {
      again.kill("SIGKILL");
    }
  } finally {
    first.kill("SIGKILL");
    profile.dispose();
  }
});

test("help and version print and exit 0 without a display or a home", () => {
  for (const binary of [RELEASE_BINARY, TEST_BINARY]) {
    const version = spawnSync(binary, ["--version"], { env: {}, encoding: "utf8", timeout: 10_000 });
    assert.equal(version.status, 0, version.stderr);
    assert.equal(version.stdout, "Songloft Zez 0.1.5\n");
    const help = spawnSync(binary, ["song.spro", "--help"], { env: {}, encoding: "utf8", timeout: 10_000 });
    assert.equal(help.status, 0, help.stderr);
    assert.match(help.stdout, /^Usage: songloft-zez \[OPTION\]\.\.\. \[FILE\]\.\.\./);
    const wrong = spawnSync(binary, ["--frobnicate"], { env: {}, encoding: "utf8", timeout: 10_000 });
    assert.equal(wrong.status, 2);
    assert.match(wrong.stderr, /unknown option '--frobnicate'/);
  }
});
