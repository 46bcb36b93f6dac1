import fs from "node:fs";
import path from "node:path";
import crypto, { webcrypto } from "node:crypto";
import { asn1js, pkijs, OID, toAB, parseDer, pemEncode, pemDecode, derSetOrder } from "./asn.js";

const subtle = webcrypto.subtle as unknown as SubtleCrypto;
const RSA = { name: "RSASSA-PKCS1-v1_5", modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: "SHA-256" };

export interface IssuedToken {
  /** DER of the whole TimeStampResp (what `openssl ts -verify -in` reads). */
  response: Uint8Array;
  /** DER of the TimeStampToken (the signed ContentInfo). */
  token: Uint8Array;
  genTime: Date;
  serialHex: string;
  policy: string;
}

export interface TimestampAuthority {
  /** The authority's address as recorded in certificates. */
  readonly url: string;
  readonly name: string;
  /** PEM of the certificate a verifier trusts; null when the operator gave none for an outside authority. */
  readonly caCertificatePem: string | null;
  readonly signerCertificatePem: string | null;
  stamp(sha256Digest: Uint8Array): Promise<IssuedToken>;
}

function name(cn: string): pkijs.RelativeDistinguishedNames {
  return new pkijs.RelativeDistinguishedNames({
    typesAndValues: [
      new pkijs.AttributeTypeAndValue({ type: OID.organization, value: new asn1js.Utf8String({ value: "Songloft Zez" }) }),
      new pkijs.AttributeTypeAndValue({ type: OID.commonName, value: new asn1js.Utf8String({ value: cn }) }),
    ],
  });
}

function randomSerial(): asn1js.Integer {
  const bytes = crypto.randomBytes(16);
  bytes[0] = bytes[0]! & 0x7f; // positive
  if (bytes[0] === 0) bytes[0] = 1;
  return new asn1js.Integer({ valueHex: toAB(bytes) });
}

async function keyId(spki: pkijs.PublicKeyInfo): Promise<ArrayBuffer> {
  return subtle.digest("SHA-1", toAB(spki.subjectPublicKey.valueBlock.valueHexView));
}

async function makeCertificate(opts: {
  subject: string;
  issuer: pkijs.RelativeDistinguishedNames;
  publicKey: CryptoKey;
  signingKey: CryptoKey;
  issuerKeyId: ArrayBuffer | null;
  ca: boolean;
  years: number;
}): Promise<pkijs.Certificate> {
  const cert = new pkijs.Certificate();
  cert.version = 2;
  cert.serialNumber = randomSerial();
  cert.subject = name(opts.subject);
  cert.issuer = opts.issuer;
  const from = new Date(Math.floor(Date.now() / 1000) * 1000 - 60 * 60 * 1000);
  const until = new Date(from.getTime() + opts.years * 365 * 24 * 60 * 60 * 1000);
  // Validity dates from 2050 on must be GeneralizedTime.
  cert.notBefore = new pkijs.Time({ type: from.getUTCFullYear() >= 2050 ? 1 : 0, value: from });
  cert.notAfter = new pkijs.Time({ type: until.getUTCFullYear() >= 2050 ? 1 : 0, value: until });
  await cert.subjectPublicKeyInfo.importKey(opts.publicKey);
  const ski = await keyId(cert.subjectPublicKeyInfo);
  const extensions: pkijs.Extension[] = [
    new pkijs.Extension({
      extnID: OID.basicConstraints,
      critical: true,
      extnValue: new pkijs.BasicConstraints({ cA: opts.ca }).toSchema().toBER(false),
    }),
    new pkijs.Extension({
      extnID: OID.keyUsage,
      critical: true,
      // keyCertSign|cRLSign for the root; digitalSignature|nonRepudiation for the signer.
      extnValue: new asn1js.BitString({ valueHex: new Uint8Array(opts.ca ? [0x06] : [0xc0]).buffer, unusedBits: opts.ca ? 1 : 6 }).toBER(false),
    }),
    new pkijs.Extension({ extnID: OID.subjectKeyIdentifier, extnValue: new asn1js.OctetString({ valueHex: ski }).toBER(false) }),
  ];
  if (opts.issuerKeyId) {
    extensions.push(
      new pkijs.Extension({
        extnID: OID.authorityKeyIdentifier,
        extnValue: new pkijs.AuthorityKeyIdentifier({ keyIdentifier: new asn1js.OctetString({ valueHex: opts.issuerKeyId }) }).toSchema().toBER(false),
      }),
    );
  }
  if (!opts.ca) {
    // A time-stamping certificate must carry exactly this purpose, marked critical.
    extensions.push(
      new pkijs.Extension({
        extnID: OID.extKeyUsage,
        critical: true,
        extnValue: new pkijs.ExtKeyUsage({ keyPurposes: [OID.timeStamping] }).toSchema().toBER(false),
      }),
    );
  }
  cert.extensions = extensions;
  await cert.sign(opts.signingKey, "SHA-256");
  return cert;
}

interface StoredAuthority {
  keyPem: string;
  certPem: string;
  caPem: string;
}

/** The first instance to start makes a root and a signing certificate; the root's key is thrown away once it has signed. */
async function createAuthority(): Promise<StoredAuthority> {
  const root = (await subtle.generateKey(RSA, true, ["sign", "verify"])) as CryptoKeyPair;
  const signer = (await subtle.generateKey(RSA, true, ["sign", "verify"])) as CryptoKeyPair;
  const rootName = name("Songloft Zez Timestamp Root");
  const rootCert = await makeCertificate({
    subject: "Songloft Zez Timestamp Root",
    issuer: rootName,
    publicKey: root.publicKey,
    signingKey: root.privateKey,
    issuerKeyId: null,
    ca: true,
    years: 30,
  });
  const rootKeyId = await keyId(rootCert.subjectPublicKeyInfo);
  const signerCert = await makeCertificate({
    subject: "Songloft Zez Timestamp Authority",
    issuer: rootName,
    publicKey: signer.publicKey,
    signingKey: root.privateKey,
    issuerKeyId: rootKeyId,
    ca: false,
    years: 20,
  });
  const pkcs8 = new Uint8Array(await subtle.exportKey("pkcs8", signer.privateKey));
  return {
    keyPem: pemEncode("PRIVATE KEY", pkcs8),
    certPem: pemEncode("CERTIFICATE", new Uint8Array(signerCert.toSchema().toBER(false))),
    caPem: pemEncode("CERTIFICATE", new Uint8Array(rootCert.toSchema().toBER(false))),
  };
}

/** An authority made by a release that kept it in the data folder. */
function readAuthorityFiles(dir: string): StoredAuthority | null {
  const files = ["tsa-key.pem", "tsa-cert.pem", "tsa-ca.pem"].map((f) => path.join(dir, f));
  if (!files.every((f) => fs.existsSync(f))) return null;
  const [keyPem, certPem, caPem] = files.map((f) => fs.readFileSync(f, "utf8")) as [string, string, string];
  return { keyPem, certPem, caPem };
}

/**
 * Where the authority's keys are kept: one row that every instance of the service reads, so
 * they all sign as the same authority and their certificates verify against one root.
 */
export interface AuthorityStore {
  load(): Promise<string | null>;
  /** Stores the value unless one is already there; answers the value that is stored. */
  offer(value: string): Promise<string>;
}

function isStoredAuthority(v: unknown): v is StoredAuthority {
  const o = v as Record<string, unknown> | null;
  return !!o && typeof o.keyPem === "string" && typeof o.certPem === "string" && typeof o.caPem === "string";
}

function attribute(type: string, value: asn1js.AsnType): pkijs.Attribute {
  return new pkijs.Attribute({ type, values: [value] });
}

export class LocalAuthority implements TimestampAuthority {
  readonly name = "Songloft Zez Timestamp Authority";
  private constructor(
    public url: string,
    private key: CryptoKey,
    private cert: pkijs.Certificate,
    private certDer: Uint8Array,
    readonly signerCertificatePem: string,
    readonly caCertificatePem: string,
  ) {}

  /**
   * Takes the shared authority from the store, making it on the very first start; instances that
   * start together each offer one and all adopt whichever was stored first. The certificates (not
   * the key) are copied to `dir` for operators and outside verifiers.
   */
  static async open(store: AuthorityStore, dir: string, url: string): Promise<LocalAuthority> {
    let text = await store.load();
    if (text === null) {
      const candidate = readAuthorityFiles(dir) ?? (await createAuthority());
      text = await store.offer(JSON.stringify(candidate));
    }
    const stored: unknown = JSON.parse(text);
    if (!isStoredAuthority(stored)) throw new Error("The stored timestamp authority is not readable");
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    // A key left by an older release is in the shared store now; one copy is enough.
    fs.rmSync(path.join(dir, "tsa-key.pem"), { force: true });
    for (const [file, pem] of [["tsa-cert.pem", stored.certPem], ["tsa-ca.pem", stored.caPem]] as const) {
      const target = path.join(dir, file);
      if (!fs.existsSync(target) || fs.readFileSync(target, "utf8") !== pem) fs.writeFileSync(target, pem);
    }
    const key = await subtle.importKey("pkcs8", toAB(pemDecode(stored.keyPem)), RSA, false, ["sign"]);
    const certDer = pemDecode(stored.certPem);
    const cert = new pkijs.Certificate({ schema: parseDer(certDer) });
    return new LocalAuthority(url, key, cert, certDer, stored.certPem, stored.caPem);
  }

  async stamp(digest: Uint8Array, opts: { nonce?: asn1js.Integer; certReq?: boolean } = {}): Promise<IssuedToken> {
    if (digest.length !== 32) throw new Error("A SHA-256 digest is 32 bytes");
    const genTime = new Date(Math.floor(Date.now() / 1000) * 1000);
    const serial = randomSerial();
    const tst = new pkijs.TSTInfo({
      version: 1,
      policy: OID.policy,
      messageImprint: new pkijs.MessageImprint({
        hashAlgorithm: new pkijs.AlgorithmIdentifier({ algorithmId: OID.sha256, algorithmParams: new asn1js.Null() }),
        hashedMessage: new asn1js.OctetString({ valueHex: toAB(digest) }),
      }),
      serialNumber: serial,
      genTime,
      accuracy: new pkijs.Accuracy({ seconds: 1 }),
      ...(opts.nonce ? { nonce: opts.nonce } : {}),
    });
    const tstDer = tst.toSchema().toBER(false);
    const contentDigest = await subtle.digest("SHA-256", tstDer);
    const certHash = await subtle.digest("SHA-256", toAB(this.certDer));
    // SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } } with SHA-256 as the default hash.
    const essCert = new asn1js.Sequence({
      value: [new asn1js.Sequence({ value: [new asn1js.Sequence({ value: [new asn1js.OctetString({ valueHex: certHash })] })] })],
    });
    const attrs = derSetOrder(
      [
        attribute(OID.contentType, new asn1js.ObjectIdentifier({ value: OID.tstInfo })),
        attribute(OID.signingTime, new asn1js.UTCTime({ valueDate: genTime })),
        attribute(OID.messageDigest, new asn1js.OctetString({ valueHex: contentDigest })),
        attribute(OID.signingCertificateV2, essCert),
      ],
      (a) => a.toSchema().toBER(false),
    );
    const signed = new pkijs.SignedData({
      version: 3,
      encapContentInfo: new pkijs.EncapsulatedContentInfo({
        eContentType: OID.tstInfo,
        eContent: new asn1js.OctetString({ valueHex: tstDer }),
      }),
      signerInfos: [
        new pkijs.SignerInfo({
          version: 1,
          sid: new pkijs.IssuerAndSerialNumber({ issuer: this.cert.issuer, serialNumber: this.cert.serialNumber }),
          signedAttrs: new pkijs.SignedAndUnsignedAttributes({ type: 0, attributes: attrs }),
        }),
      ],
      ...(opts.certReq === false ? {} : { certificates: [this.cert] }),
    });
    await signed.sign(this.key, 0, "SHA-256");
    const contentInfo = new pkijs.ContentInfo({ contentType: OID.signedData, content: signed.toSchema(true) });
    const token = new Uint8Array(contentInfo.toSchema().toBER(false));
    const response = new pkijs.TimeStampResp({
      status: new pkijs.PKIStatusInfo({ status: 0 }),
      timeStampToken: new pkijs.ContentInfo({ schema: contentInfo.toSchema() }),
    });
    return {
      response: new Uint8Array(response.toSchema().toBER(false)),
      token,
      genTime,
      serialHex: Buffer.from(serial.valueBlock.valueHexView).toString("hex"),
      policy: OID.policy,
    };
  }

  /** Answers an RFC 3161 request (DER body of application/timestamp-query). */
  async answerRequest(body: Uint8Array): Promise<Uint8Array> {
    let req: pkijs.TimeStampReq;
    try {
      req = new pkijs.TimeStampReq({ schema: parseDer(body) });
    } catch {
      return rejection(2, "malformed request"); // badDataFormat
    }
    if (req.messageImprint.hashAlgorithm.algorithmId !== OID.sha256) return rejection(0, "only SHA-256 is accepted"); // badAlg
    const digest = new Uint8Array(req.messageImprint.hashedMessage.valueBlock.valueHexView);
    if (digest.length !== 32) return rejection(2, "the digest is not 32 bytes");
    const issued = await this.stamp(digest, { nonce: req.nonce, certReq: req.certReq ?? false });
    return issued.response;
  }
}

function rejection(failBit: number, text: string): Uint8Array {
  const bits = new Uint8Array([0x80 >> failBit]);
  const status = new asn1js.Sequence({
    value: [
      new asn1js.Integer({ value: 2 }), // rejection
      new asn1js.Sequence({ value: [new asn1js.Utf8String({ value: text })] }),
      new asn1js.BitString({ valueHex: bits.buffer, unusedBits: 7 - failBit }),
    ],
  });
  return new Uint8Array(new asn1js.Sequence({ value: [status] }).toBER(false));
}

/** An outside RFC 3161 authority reached over HTTP. */
export class RemoteAuthority implements TimestampAuthority {
  readonly signerCertificatePem = null;
  constructor(
    readonly url: string,
    readonly caCertificatePem: string | null,
    readonly name = new URL(url).host,
  ) {}

  async stamp(digest: Uint8Array): Promise<IssuedToken> {
    const nonceBytes = crypto.randomBytes(8);
    nonceBytes[0] = (nonceBytes[0]! & 0x7f) | 0x40; // positive and already minimal in DER
    const nonce = new asn1js.Integer({ valueHex: toAB(nonceBytes) });
    const req = new pkijs.TimeStampReq({
      version: 1,
      messageImprint: new pkijs.MessageImprint({
        hashAlgorithm: new pkijs.AlgorithmIdentifier({ algorithmId: OID.sha256, algorithmParams: new asn1js.Null() }),
        hashedMessage: new asn1js.OctetString({ valueHex: toAB(digest) }),
      }),
      nonce,
      certReq: true,
    });
    const res = await fetch(this.url, {
      method: "POST",
      headers: { "content-type": "application/timestamp-query", accept: "application/timestamp-reply" },
      body: new Uint8Array(req.toSchema().toBER(false)),
      signal: AbortSignal.timeout(15_000),
    });
    if (!res.ok) throw new Error(`The timestamp authority answered HTTP ${res.status}`);
    const response = new Uint8Array(await res.arrayBuffer());
    const parsed = new pkijs.TimeStampResp({ schema: parseDer(response) });
    if (parsed.status.status !== 0 && parsed.status.status !== 1) {
      throw new Error(`The timestamp authority refused the request (status ${parsed.status.status})`);
    }
    if (!parsed.timeStampToken) throw new Error("The timestamp authority sent no token");
    const signed = new pkijs.SignedData({ schema: parsed.timeStampToken.content });
    const eContent = signed.encapContentInfo.eContent;
    if (!eContent) throw new Error("The timestamp token holds no time-stamp information");
    const tst = new pkijs.TSTInfo({ schema: parseDer(new Uint8Array(eContent.getValue())) });
    const imprint = new Uint8Array(tst.messageImprint.hashedMessage.valueBlock.valueHexView);
    if (Buffer.compare(Buffer.from(imprint), Buffer.from(digest)) !== 0) throw new Error("The timestamp token covers a different fingerprint");
    if (!tst.nonce || Buffer.compare(Buffer.from(tst.nonce.valueBlock.valueHexView), nonceBytes) !== 0) {
      throw new Error("The timestamp token does not answer this request");
    }
    return {
      response,
      token: new Uint8Array(parsed.timeStampToken.toSchema().toBER(false)),
      genTime: tst.genTime,
      serialHex: Buffer.from(tst.serialNumber.valueBlock.valueHexView).toString("hex"),
      policy: tst.policy,
    };
  }
}
