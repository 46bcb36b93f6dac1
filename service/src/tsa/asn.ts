import { webcrypto } from "node:crypto";
import * as asn1js from "asn1js";
import * as pkijs from "pkijs";

pkijs.setEngine("node", new pkijs.CryptoEngine({ name: "node", crypto: webcrypto as unknown as Crypto }));

export { asn1js, pkijs };

export const OID = {
  sha256: "2.16.840.1.101.3.4.2.1",
  signedData: "1.2.840.113549.1.7.2",
  tstInfo: "1.2.840.113549.1.9.16.1.4",
  contentType: "1.2.840.113549.1.9.3",
  messageDigest: "1.2.840.113549.1.9.4",
  signingTime: "1.2.840.113549.1.9.5",
  signingCertificateV2: "1.2.840.113549.1.9.16.2.47",
  commonName: "2.5.4.3",
  organization: "2.5.4.10",
  basicConstraints: "2.5.29.19",
  keyUsage: "2.5.29.15",
  extKeyUsage: "2.5.29.37",
  subjectKeyIdentifier: "2.5.29.14",
  authorityKeyIdentifier: "2.5.29.35",
  timeStamping: "1.3.6.1.5.5.7.3.8",
  // A UUID-derived arc (2.25), so the policy needs no registration.
  policy: "2.25.258994734089219338046127209391738016619",
};

export const toAB = (b: Uint8Array): ArrayBuffer => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;

export function parseDer(der: Uint8Array): asn1js.AsnType {
  const parsed = asn1js.fromBER(toAB(der));
  if (parsed.offset === -1) throw new Error("Malformed DER data");
  return parsed.result;
}

export function pemEncode(label: string, der: Uint8Array): string {
  const b64 = Buffer.from(der).toString("base64").replace(/(.{64})/g, "$1\n").replace(/\n$/, "");
  return `-----BEGIN ${label}-----\n${b64}\n-----END ${label}-----\n`;
}

export function pemDecode(pem: string): Uint8Array {
  const b64 = pem.replace(/-----[^-]+-----/g, "").replace(/\s+/g, "");
  return new Uint8Array(Buffer.from(b64, "base64"));
}

/** DER orders the members of a SET OF by their encodings; OpenSSL checks signatures over that order. */
export function derSetOrder<T>(items: T[], encode: (t: T) => ArrayBuffer): T[] {
  const enc = items.map((t) => ({ t, b: new Uint8Array(encode(t)) }));
  enc.sort((x, y) => {
    const n = Math.max(x.b.length, y.b.length);
    for (let i = 0; i < n; i++) {
      const d = (x.b[i] ?? 0) - (y.b[i] ?? 0);
      if (d !== 0) return d;
    }
    return 0;
  });
  return enc.map((e) => e.t);
}
