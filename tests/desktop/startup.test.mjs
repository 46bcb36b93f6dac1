// Start-up failures of the release binary: without a display, or without any
// per-user directory, the shell cannot be built and the process ends with
// status 101 after logging why.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { RELEASE_BINARY, makeProfile } from "./webdriver.mjs";

test("the shell that cannot be built ends the process with status 101", () => {
  const profile = makeProfile();
  try {
    const cases = [
      ["no display", { ...profile.env, PATH: process.env.PATH }, /cannot open the display/],
      ["no home", { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY ?? ":0" }, /cannot resolve the per-user directories/],
    ];
    for (const [name, env, message] of cases) {
      const run = spawnSync(RELEASE_BINARY, [], { env, encoding: "utf8", timeout: 20_000 });
      assert.equal(run.status, 101, `${name}: ${run.stderr}`);
      assert.match(run.stderr, message, name);
    }
  } finally {
    profile.dispose();
  }
});
