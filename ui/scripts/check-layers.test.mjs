// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { findViolations } from './check-layers.mjs';

const checker = path.join(path.dirname(fileURLToPath(import.meta.url)), 'check-layers.mjs');
const made = [];

function fixture(files) {
  const root = mkdtempSync(path.join(tmpdir(), 'layers-'));
  made.push(root);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}

afterAll(() => made.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

const tangled = {
  'main.tsx': "import { App } from './shell/App';\n",
  'platform/storage.ts': [
    "import { b } from './bytes';", // 1 fine
    "// import { App } from '../shell/App';", // 2 comment: ignored
    "const text = \"import '../editor/view'\";", // 3 string: ignored
    "import type { Session } from '../account/session';", // 4 upward
    "export const load = () => import('../../elsewhere/x');", // 5 outside ui/
  ].join('\n'),
  'platform/bytes.ts': "export const b = 1;\n",
  'editor/view.tsx': [
    "import { useState } from 'react';", // 1 package
    "import { invoke } from '../platform/host';", // 2 shared
    "import { session } from '../account/session';", // 3 shared
    "import { prefs } from '../settings/prefs';", // 4 shared
    "import { local } from './local';", // 5 own folder
    'import {', // 6
    '  songs,', // 7
    "} from '../library/songs';", // 8 sibling feature
    "export * from '../words/rhyme';", // 9 sibling feature via re-export
    "import '../main';", // 10 the entry point
  ].join('\n'),
  'account/session.ts': "import { prefs } from '../settings/prefs';\nimport { songs } from '../library/songs';\n",
  'shell/App.tsx': "import { view } from '../editor/view';\nimport { songs } from '../library/songs';\n",
  'node_modules/pkg/index.ts': "import '../../shell/App';\n",
  'dist/assets/x.ts': "import '../../editor/view';\n",
};

describe('check-layers', () => {
  it('finds exactly the imports that break the layering, at their lines', () => {
    const found = findViolations(fixture(tangled)).map(({ file, line, specifier }) => `${file}:${line} ${specifier}`);
    expect(found).toEqual([
      'account/session.ts:2 ../library/songs',
      'editor/view.tsx:8 ../library/songs',
      'editor/view.tsx:9 ../words/rhyme',
      'editor/view.tsx:10 ../main',
      'platform/storage.ts:4 ../account/session',
      'platform/storage.ts:5 ../../elsewhere/x',
    ]);
  });

  it('exits 1 listing file:line for a tangled tree and 0 for a clean one', () => {
    const bad = spawnSync(process.execPath, [checker, fixture(tangled)], { encoding: 'utf8' });
    expect(bad.status).toBe(1);
    expect(bad.stderr).toContain("platform/storage.ts:4: imports '../account/session'");
    expect(bad.stderr).toContain('6 layering violation(s)');

    const clean = fixture({
      'platform/host.ts': "export const h = 1;\n",
      'editor/view.tsx': "import { h } from '../platform/host';\n",
    });
    const good = spawnSync(process.execPath, [checker, clean], { encoding: 'utf8' });
    expect(good.stderr).toBe('');
    expect(good.status).toBe(0);
    // Two node processes that each load the compiler: seconds apiece on a busy machine.
  }, 30_000);
});
