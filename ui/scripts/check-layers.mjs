#!/usr/bin/env node
// Keeps the UI's dependency arrows pointing one way:
//   - platform/ is the bottom layer and imports nothing of ours outside itself;
//   - a feature folder imports only itself, platform/, account/, settings/ and appearance/;
//   - shell/ composes the features and may import everything;
//   - files at the top of ui/ (the entry point, tool configuration) are not a layer.
// Views reach each other only through the shell's callbacks, which is what
// keeps feature folders independent.
//
// Usage: node scripts/check-layers.mjs [root]   (root defaults to ui/)
// Exit 1 and one "file:line: message" per violation when the rules are broken.
//
// Only relative and root-absolute ("/x") specifiers can point into our tree;
// there are no path aliases, so bare specifiers are packages.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import ts from 'typescript';

const SKIPPED_DIRS = new Set(['node_modules', 'dist']);
const SHARED_FOLDERS = new Set(['platform', 'account', 'settings', 'appearance']);

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!SKIPPED_DIRS.has(entry.name)) yield* sourceFiles(full);
    } else if (/\.(ts|tsx)$/.test(entry.name)) {
      yield full;
    }
  }
}

/** Top-level folder of `file` under `root`: '' for files at the top, null outside root. */
function folderOf(root, file) {
  const rel = path.relative(root, file);
  if (rel === '' || rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const parts = rel.split(path.sep);
  return parts.length > 1 ? parts[0] : '';
}

function resolveSpecifier(root, fromFile, specifier) {
  if (specifier.startsWith('./') || specifier.startsWith('../') || specifier === '.' || specifier === '..') {
    return path.resolve(path.dirname(fromFile), specifier);
  }
  if (specifier.startsWith('/')) {
    // Vite resolves "/x" against the project root, or against public/ for static files.
    const inRoot = path.join(root, specifier);
    const inPublic = path.join(root, 'public', specifier);
    return !existsSync(inRoot) && existsSync(inPublic) ? inPublic : inRoot;
  }
  return null; // a package
}

function lineOf(text, offset) {
  let line = 1;
  for (let i = 0; i < offset; i++) if (text.charCodeAt(i) === 10) line++;
  return line;
}

/** Why importing `target` from `folder` breaks the layering, or null when it is allowed. */
function ruleBroken(folder, target) {
  if (folder === '' || folder === 'shell') return null;
  if (folder === 'platform') {
    return target === 'platform' ? null : 'platform/ must not import from outside platform/';
  }
  if (target === null || target === folder || SHARED_FOLDERS.has(target) || target === 'public') return null;
  const where = target === '' ? 'the top of ui/' : `${target}/`;
  return `${folder}/ must not import from ${where} (allowed: its own folder, platform/, account/, settings/, appearance/)`;
}

/** All layering violations under `root`, sorted by file and line. */
export function findViolations(root) {
  root = path.resolve(root);
  const violations = [];
  for (const file of sourceFiles(root)) {
    const folder = folderOf(root, file);
    const text = readFileSync(file, 'utf8');
    // The compiler's own scanner: sees static, type-only, re-export and dynamic
    // imports and ignores anything inside comments or strings.
    const { importedFiles } = ts.preProcessFile(text, true, true);
    for (const { fileName: specifier, pos } of importedFiles) {
      const resolved = resolveSpecifier(root, file, specifier);
      if (resolved === null) continue;
      const message = ruleBroken(folder, folderOf(root, resolved));
      if (message) {
        violations.push({
          file: path.relative(root, file).split(path.sep).join('/'),
          line: lineOf(text, pos),
          specifier,
          message,
        });
      }
    }
  }
  return violations.sort((a, b) => a.file.localeCompare(b.file) || a.line - b.line);
}

function main() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const root = path.resolve(process.argv[2] ?? path.join(here, '..'));
  const violations = findViolations(root);
  if (violations.length === 0) {
    console.log('check:layers: no layering violations');
    return;
  }
  for (const v of violations) {
    console.error(`${v.file}:${v.line}: imports '${v.specifier}': ${v.message}`);
  }
  console.error(`check:layers: ${violations.length} layering violation(s)`);
  process.exitCode = 1;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main();
}
