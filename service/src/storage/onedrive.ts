import { failFor, providerFetch } from "./http.js";
import type { BackupTarget, TargetRequest } from "./target.js";
import type { StoredFile } from "./retention.js";
import { providerFailed } from "./errors.js";

const LABEL = "Microsoft OneDrive";

const isFull = (status: number, body: unknown) => {
  const code = (body as { error?: { code?: string } } | null)?.error?.code;
  return status === 507 || code === "quotaLimitReached" || code === "insufficientStorage";
};

export function onedriveTarget(drive: string, req: TargetRequest): BackupTarget {
  const enc = (segments: string[]) => segments.map(encodeURIComponent).join("/");
  const folderRef = req.segments.length ? `${drive}/root:/${enc(req.segments)}:` : `${drive}/root`;
  const call = (url: string, init: RequestInit = {}) => providerFetch(LABEL, url, { ...init, token: req.accessToken, timeoutMs: req.timeoutMs });

  return {
    async write(name, bytes) {
      const res = await call(`${drive}/root:/${enc([...req.segments, name])}:/content`, {
        method: "PUT",
        headers: { "content-type": "application/json" },
        body: new Uint8Array(bytes),
      });
      if (!res.ok) await failFor(LABEL, "upload", res, isFull);
      await res.arrayBuffer();
    },
    async list() {
      const out: StoredFile<string>[] = [];
      let url: string | undefined = `${folderRef}/children?$select=id,name,file&$top=200`;
      const origin = new URL(drive).origin;
      while (url) {
        const res = await call(url);
        if (res.status === 404) return out;
        if (!res.ok) await failFor(LABEL, "listing", res, isFull);
        const page = (await res.json()) as { value?: { id?: string; name?: string; file?: unknown }[]; "@odata.nextLink"?: string };
        for (const item of page.value ?? []) {
          if (item.file && typeof item.id === "string" && typeof item.name === "string") out.push({ name: item.name, ref: item.id });
        }
        url = page["@odata.nextLink"];
        // The next page's address comes from the answer; the token is only ever sent to the drive's own host.
        if (url && new URL(url).origin !== origin) throw providerFailed(LABEL, "listing", 502, "the next page is on another host");
      }
      return out;
    },
    async remove(file) {
      const res = await call(`${drive}/items/${encodeURIComponent(file.ref)}`, { method: "DELETE" });
      if (res.ok || res.status === 404) return void (await res.arrayBuffer());
      await failFor(LABEL, "delete", res, isFull);
    },
  };
}
