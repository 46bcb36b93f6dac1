// Update signing for tests: a fresh Ed25519 pair per run, written in the
// minisign formats the host verifies (the public key file and the signature
// file, each as one line of Base64). No secret key is ever kept on disk.
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";

const b64 = (buf) => Buffer.from(buf).toString("base64");

export function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const idText = Buffer.from(keyId).reverse().toString("hex").toUpperCase();
  const keyFile = `untrusted comment: minisign public key ${idText}\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, raw]))}\n`;
  return {
    publicKey: b64(keyFile),
    // The prehashed form: the signature covers the BLAKE2b-512 of the file.
    sign(bytes, trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:update.deb`) {
      const digest = createHash("blake2b512").update(bytes).digest();
      const sig = sign(null, digest, privateKey);
      const global = sign(null, Buffer.concat([sig, Buffer.from(trustedComment)]), privateKey);
      return b64(
        "untrusted comment: signature from minisign secret key\n" +
          `${b64(Buffer.concat([Buffer.from("ED"), keyId, sig]))}\n` +
          `trusted comment: ${trustedComment}\n${b64(global)}\n`,
      );
    },
  };
}
