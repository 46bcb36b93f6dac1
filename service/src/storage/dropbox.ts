import { errorText, failFor, jsonOf, providerFetch } from "./http.js";
import type { BackupTarget, TargetRequest } from "./target.js";
import type { StoredFile } from "./retention.js";

const LABEL = "Dropbox";

const isFull = (status: number, body: unknown) =>
  status === 507 || (status === 409 && /insufficient_space/.test(errorText(body, "")));

/**
 * Dropbox reads the upload's arguments from a header, which carries bytes: characters outside
 * ASCII must be sent as JSON escapes or a title like "Café" arrives garbled or refused.
 */
export function headerJson(value: unknown): string {
  return JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

export function dropboxTarget(api: string, content: string, req: TargetRequest): BackupTarget {
  // Dropbox's root is the empty path; every other path starts with "/" and does not end with one.
  const folder = req.segments.length ? `/${req.segments.join("/")}` : "";
  const call = (base: string, route: string, init: RequestInit) =>
    providerFetch(LABEL, `${base}${route}`, { ...init, method: "POST", token: req.accessToken, timeoutMs: req.timeoutMs });
  const json = (route: string, body: unknown) =>
    call(api, route, { headers: { "content-type": "application/json" }, body: JSON.stringify(body) });

  return {
    // Dropbox locks a user's files for each write, so uploads side by side mostly come back as
    // too_many_write_operations; one at a time is as fast and fails less.
    parallel: 1,
    async write(name, bytes) {
      const res = await call(content, "/files/upload", {
        headers: {
          "content-type": "application/octet-stream",
          "dropbox-api-arg": headerJson({ path: `${folder}/${name}`, mode: "overwrite", autorename: false, mute: true, strict_conflict: false }),
        },
        body: new Uint8Array(bytes),
      });
      if (!res.ok) await failFor(LABEL, "upload", res, isFull);
      await res.arrayBuffer();
    },
    async list() {
      const out: StoredFile<string>[] = [];
      let res = await json("/files/list_folder", { path: folder, recursive: false, include_deleted: false });
      for (;;) {
        if (res.status === 409) {
          const body = await jsonOf(res);
          if (/^path\/not_found/.test(errorText(body, ""))) return out;
          await failFor(LABEL, "listing", new Response(JSON.stringify(body), { status: 409 }), isFull);
        }
        if (!res.ok) await failFor(LABEL, "listing", res, isFull);
        const page = (await res.json()) as { entries?: { ".tag"?: string; name?: string; path_lower?: string }[]; cursor?: string; has_more?: boolean };
        for (const e of page.entries ?? []) {
          if (e[".tag"] === "file" && typeof e.name === "string" && typeof e.path_lower === "string") out.push({ name: e.name, ref: e.path_lower });
        }
        if (!page.has_more || !page.cursor) return out;
        res = await json("/files/list_folder/continue", { cursor: page.cursor });
      }
    },
    async remove(file) {
      const res = await json("/files/delete_v2", { path: file.ref });
      if (res.ok) return void (await res.arrayBuffer());
      if (res.status === 409) {
        const body = await jsonOf(res);
        if (/^path_lookup\/not_found/.test(errorText(body, ""))) return;
        await failFor(LABEL, "delete", new Response(JSON.stringify(body), { status: 409 }), isFull);
      }
      await failFor(LABEL, "delete", res, isFull);
    },
  };
}
