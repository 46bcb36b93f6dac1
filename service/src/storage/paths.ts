/**
 * The folder a backup goes to, as the caller names it: for a drive, a slash path from the drive's
 * root (the folder picker's `path`); for the local folder, a path under the operator's root.
 * Either way it comes from the client, so it is checked before any provider or disk sees it.
 */

import { ServiceError } from "../errors.js";

export class PathRefused extends ServiceError {
  constructor(message: string) {
    super({ code: "BAD_REQUEST", message });
  }
}

/** The segments of a drive path; "", "/" and undefined are the drive's root. */
export function driveSegments(basePath: string | undefined): string[] {
  const segments = (basePath ?? "").split("/").filter((s) => s.length > 0);
  for (const s of segments) {
    if (s === "." || s === "..") throw new PathRefused(`The backup folder "${basePath}" may not contain "." or ".." segments.`);
    if (/[\u0000-\u001f\u007f]/.test(s)) throw new PathRefused("The backup folder name contains control characters.");
    if (s.trim() !== s || s.length > 255) throw new PathRefused(`The backup folder "${basePath}" has a folder name that no drive accepts.`);
  }
  return segments;
}
