import fs from "node:fs/promises";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { ServiceError } from "../errors.js";
import { PathRefused } from "./paths.js";
import type { BackupTarget } from "./target.js";

const within = (root: string, p: string) => p === root || p.startsWith(root.endsWith(path.sep) ? root : root + path.sep);

/**
 * The folder on the service's own disk that a local backup goes to. The caller's path is either
 * absolute (what the desktop's folder picker gives when the service runs on the same machine) or
 * relative to the operator's root; both must end up inside the root, checked on the real
 * directories too, so a symbolic link inside the root cannot lead a backup out of it.
 */
export async function resolveLocalFolder(root: string, basePath: string | undefined): Promise<string> {
  const raw = basePath ?? "";
  if (/[\u0000-\u001f\u007f]/.test(raw)) throw new PathRefused("The backup folder name contains control characters.");
  const target = path.isAbsolute(raw) ? path.resolve(raw) : path.resolve(root, raw);
  const outside = () => new PathRefused(`Local backups can only be written inside this service's backup folder; "${raw}" is outside it.`);
  if (!within(root, target)) throw outside();
  await fs.mkdir(root, { recursive: true, mode: 0o700 });
  const realRoot = await fs.realpath(root);
  let dir = root;
  for (const segment of path.relative(root, target).split(path.sep).filter(Boolean)) {
    dir = path.join(dir, segment);
    try {
      await fs.mkdir(dir, { mode: 0o700 });
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== "EEXIST") throw e;
    }
    const real = await fs.realpath(dir);
    if (!within(realRoot, real)) throw outside();
    if (!(await fs.stat(real)).isDirectory()) throw new PathRefused(`"${raw}" is not a folder.`);
  }
  return fs.realpath(target);
}

function diskError(e: unknown): never {
  const code = (e as NodeJS.ErrnoException).code;
  if (code === "ENOSPC" || code === "EDQUOT") {
    throw new ServiceError({ code: "FORBIDDEN", message: "The service's backup disk is full, so the backup could not be written. Ask the operator to free up space, or choose another backup provider." });
  }
  if (code === "ENAMETOOLONG") throw new PathRefused("The backup folder's path is too long for the service's disk.");
  if (code === "EACCES" || code === "EPERM" || code === "EROFS") {
    throw new ServiceError({ code: "INTERNAL_SERVER_ERROR", message: "The service may not write to its backup folder. Ask the operator to check the folder's permissions." });
  }
  throw e;
}

export async function localTarget(root: string, basePath: string | undefined): Promise<BackupTarget> {
  let dir: string;
  try {
    dir = await resolveLocalFolder(root, basePath);
  } catch (e) {
    if (e instanceof PathRefused) throw e;
    diskError(e);
  }
  return {
    async write(name, bytes) {
      // Written beside and renamed into place, so a backup file is whole or absent, never half.
      const tmp = path.join(dir, `.${name}.${randomBytes(6).toString("hex")}.tmp`);
      try {
        const handle = await fs.open(tmp, "wx", 0o600);
        try {
          await handle.writeFile(bytes);
          await handle.sync();
        } finally {
          await handle.close();
        }
        await fs.rename(tmp, path.join(dir, name));
      } catch (e) {
        await fs.rm(tmp, { force: true }).catch(() => undefined);
        diskError(e);
      }
    },
    async list() {
      const entries = await fs.readdir(dir, { withFileTypes: true });
      return entries.filter((e) => e.isFile()).map((e) => ({ name: e.name, ref: path.join(dir, e.name) }));
    },
    async remove(file) {
      await fs.rm(file.ref, { force: true });
    },
  };
}
