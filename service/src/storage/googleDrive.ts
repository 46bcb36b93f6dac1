import { randomBytes } from "node:crypto";
import { failFor, providerFetch } from "./http.js";
import type { BackupTarget, TargetRequest } from "./target.js";
import type { StoredFile } from "./retention.js";

const LABEL = "Google Drive";
const FOLDER = "application/vnd.google-apps.folder";

const isFull = (status: number, body: unknown) => {
  const reasons = ((body as { error?: { errors?: { reason?: string }[] } } | null)?.error?.errors ?? []).map((e) => e.reason);
  return status === 403 && reasons.some((r) => r === "storageQuotaExceeded" || r === "quotaExceeded");
};

/** Drive's query texts quote with apostrophes; a backslash is doubled and an apostrophe escaped. */
export const quoteDrive = (s: string) => `'${s.replace(/\\/g, "\\\\").replace(/'/g, "\\'")}'`;

/**
 * Drive has no paths: folders are found by name under their parent, from "root" down, and the
 * missing ones are created on the way, so a backup into a folder the user has not made yet works
 * as it does on the other drives.
 */
export async function googleDriveTarget(api: string, upload: string, req: TargetRequest): Promise<BackupTarget> {
  const call = (url: string, init: RequestInit = {}) => providerFetch(LABEL, url, { ...init, token: req.accessToken, timeoutMs: req.timeoutMs });
  const query = (params: Record<string, string>) => new URLSearchParams(params).toString();

  let folderId = "root";
  for (const name of req.segments) {
    const found = await call(`${api}/files?${query({
      q: `name = ${quoteDrive(name)} and ${quoteDrive(folderId)} in parents and mimeType = '${FOLDER}' and trashed = false`,
      fields: "files(id,name)",
      pageSize: "1",
    })}`);
    if (!found.ok) await failFor(LABEL, "folder search", found, isFull);
    const hit = ((await found.json()) as { files?: { id?: string }[] }).files?.[0]?.id;
    if (hit) {
      folderId = hit;
      continue;
    }
    const made = await call(`${api}/files?fields=id`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ name, mimeType: FOLDER, parents: [folderId] }),
    });
    if (!made.ok) await failFor(LABEL, "folder creation", made, isFull);
    folderId = ((await made.json()) as { id: string }).id;
  }

  return {
    async write(name, bytes) {
      const boundary = `songloft-${randomBytes(12).toString("hex")}`;
      const meta = JSON.stringify({ name, parents: [folderId], mimeType: "application/json" });
      const body = Buffer.concat([
        Buffer.from(`--${boundary}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n${meta}\r\n--${boundary}\r\nContent-Type: application/json\r\n\r\n`),
        bytes,
        Buffer.from(`\r\n--${boundary}--\r\n`),
      ]);
      const res = await call(`${upload}/files?uploadType=multipart&fields=id`, {
        method: "POST",
        headers: { "content-type": `multipart/related; boundary=${boundary}` },
        body: new Uint8Array(body),
      });
      if (!res.ok) await failFor(LABEL, "upload", res, isFull);
      await res.arrayBuffer();
    },
    async list() {
      const out: StoredFile<string>[] = [];
      let pageToken: string | undefined;
      do {
        const res = await call(`${api}/files?${query({
          q: `${quoteDrive(folderId)} in parents and trashed = false and mimeType != '${FOLDER}'`,
          fields: "nextPageToken,files(id,name)",
          pageSize: "1000",
          ...(pageToken ? { pageToken } : {}),
        })}`);
        if (!res.ok) await failFor(LABEL, "listing", res, isFull);
        const page = (await res.json()) as { files?: { id?: string; name?: string }[]; nextPageToken?: string };
        for (const f of page.files ?? []) if (typeof f.id === "string" && typeof f.name === "string") out.push({ name: f.name, ref: f.id });
        pageToken = page.nextPageToken;
      } while (pageToken);
      return out;
    },
    async remove(file) {
      const res = await call(`${api}/files/${encodeURIComponent(file.ref)}`, { method: "DELETE" });
      if (res.ok || res.status === 404) return void (await res.arrayBuffer());
      await failFor(LABEL, "delete", res, isFull);
    },
  };
}

