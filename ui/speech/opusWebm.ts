// Opus packets in a WebM file: what a capture becomes when the web view can
// encode Opus but its MediaRecorder cannot write a container. One audio track,
// every size known before writing (the take is finished), clusters of at most
// ten seconds with a cue for each, so players can seek in a long take.

/** Samples (at Opus's 48 kHz) one packet holds, from its table-of-contents byte. */
export function opusPacketSamples(packet: Uint8Array): number {
  if (packet.length === 0) return 0;
  const toc = packet[0]!;
  const config = toc >> 3;
  const frame =
    config < 12 ? [480, 960, 1920, 2880][config % 4]! : config < 16 ? [480, 960][config % 2]! : [120, 240, 480, 960][config % 4]!;
  const code = toc & 3;
  const frames = code === 0 ? 1 : code === 3 ? (packet[1] ?? 0) & 0x3f : 2;
  return frame * frames;
}

/** The identification header Opus decoders expect when the encoder gives none. */
export function opusHead(channels: number, inputRate: number, preSkip = 312): Uint8Array {
  const head = new Uint8Array(19);
  head.set([0x4f, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64]); // "OpusHead"
  const view = new DataView(head.buffer);
  head[8] = 1;
  head[9] = channels;
  view.setUint16(10, preSkip, true);
  view.setUint32(12, inputRate, true);
  return head;
}

function preSkipOf(head: Uint8Array): number {
  return head.length >= 12 ? head[10]! | (head[11]! << 8) : 0;
}

// Matroska element ids, marker bits included.
const ID = {
  EBML: 0x1a45dfa3,
  EBMLVersion: 0x4286,
  EBMLReadVersion: 0x42f7,
  EBMLMaxIDLength: 0x42f2,
  EBMLMaxSizeLength: 0x42f3,
  DocType: 0x4282,
  DocTypeVersion: 0x4287,
  DocTypeReadVersion: 0x4285,
  Segment: 0x18538067,
  Info: 0x1549a966,
  TimecodeScale: 0x2ad7b1,
  MuxingApp: 0x4d80,
  WritingApp: 0x5741,
  Duration: 0x4489,
  Tracks: 0x1654ae6b,
  TrackEntry: 0xae,
  TrackNumber: 0xd7,
  TrackUID: 0x73c5,
  TrackType: 0x83,
  CodecID: 0x86,
  CodecPrivate: 0x63a2,
  CodecDelay: 0x56aa,
  SeekPreRoll: 0x56bb,
  Audio: 0xe1,
  SamplingFrequency: 0xb5,
  Channels: 0x9f,
  Cues: 0x1c53bb6b,
  CuePoint: 0xbb,
  CueTime: 0xb3,
  CueTrackPositions: 0xb7,
  CueTrack: 0xf7,
  CueClusterPosition: 0xf1,
  Cluster: 0x1f43b675,
  Timecode: 0xe7,
  SimpleBlock: 0xa3,
} as const;

type Bytes = Uint8Array;

function idBytes(id: number): Bytes {
  const out: number[] = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) out.unshift(v & 0xff);
  return Uint8Array.from(out);
}

/** An element's size as a variable-length integer, in as few bytes as it fits. */
function sizeBytes(size: number): Bytes {
  let length = 1;
  while (length < 8 && size >= 2 ** (7 * length) - 1) length++;
  const out = new Uint8Array(length);
  let v = size;
  for (let i = length - 1; i >= 0; i--) {
    out[i] = v % 256;
    v = Math.floor(v / 256);
  }
  out[0]! |= 1 << (8 - length);
  return out;
}

function concat(parts: Bytes[]): Bytes {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function element(id: number, ...children: Bytes[]): Bytes {
  const body = concat(children);
  return concat([idBytes(id), sizeBytes(body.length), body]);
}

/** An unsigned integer element; `width` fixes its length so a size can be known before its value. */
function uint(id: number, value: number, width?: number): Bytes {
  const digits: number[] = [];
  for (let v = value; v > 0; v = Math.floor(v / 256)) digits.unshift(v % 256);
  while (digits.length < (width ?? 1)) digits.unshift(0);
  return element(id, Uint8Array.from(digits));
}

function float64(id: number, value: number): Bytes {
  const b = new Uint8Array(8);
  new DataView(b.buffer).setFloat64(0, value);
  return element(id, b);
}

const text = (id: number, value: string) => element(id, new TextEncoder().encode(value));

const CLUSTER_MS = 10_000;

export interface OpusTrack {
  /** Packets in order, as the encoder gave them. */
  packets: Bytes[];
  /** The encoder's "OpusHead"; its pre-skip tells players how much of the start to drop. */
  head: Bytes;
  channels: number;
}

export function writeOpusWebm({ packets, head, channels }: OpusTrack): Blob {
  const preSkip = preSkipOf(head);
  // Block times in milliseconds from the packets' own lengths: an encoder's
  // chunk timestamps may be those of the input blocks it was fed.
  const clusters: { time: number; bytes: Bytes }[] = [];
  let samples = 0;
  let open: { time: number; blocks: Bytes[] } | null = null;
  const close = () => {
    if (open) clusters.push({ time: open.time, bytes: element(ID.Cluster, uint(ID.Timecode, open.time), ...open.blocks) });
  };
  for (const packet of packets) {
    const time = Math.round(samples / 48);
    if (!open || time - open.time >= CLUSTER_MS) {
      close();
      open = { time, blocks: [] };
    }
    const header = new Uint8Array(4);
    header[0] = 0x81; // track 1
    new DataView(header.buffer).setInt16(1, time - open.time);
    header[3] = 0x80; // every Opus packet can be decoded on its own
    open.blocks.push(element(ID.SimpleBlock, header, packet));
    samples += opusPacketSamples(packet);
  }
  close();

  const info = element(
    ID.Info,
    uint(ID.TimecodeScale, 1_000_000),
    text(ID.MuxingApp, 'Songloft Zez'),
    text(ID.WritingApp, 'Songloft Zez'),
    float64(ID.Duration, Math.max(0, samples - preSkip) / 48),
  );
  const tracks = element(
    ID.Tracks,
    element(
      ID.TrackEntry,
      uint(ID.TrackNumber, 1),
      uint(ID.TrackUID, 1),
      uint(ID.TrackType, 2),
      text(ID.CodecID, 'A_OPUS'),
      element(ID.CodecPrivate, head),
      uint(ID.CodecDelay, Math.round((preSkip * 1e9) / 48_000)),
      uint(ID.SeekPreRoll, 80_000_000),
      element(ID.Audio, float64(ID.SamplingFrequency, 48_000), uint(ID.Channels, channels)),
    ),
  );
  // Positions are counted from the start of the segment's body, where the cues
  // come before the clusters; a fixed width for them makes the cues' size known first.
  const cues = (positions: number[]) =>
    element(
      ID.Cues,
      ...clusters.map((c, i) =>
        element(ID.CuePoint, uint(ID.CueTime, c.time), element(ID.CueTrackPositions, uint(ID.CueTrack, 1), uint(ID.CueClusterPosition, positions[i] ?? 0, 8))),
      ),
    );
  const first = info.length + tracks.length + cues([]).length;
  const positions: number[] = [];
  let at = first;
  for (const c of clusters) {
    positions.push(at);
    at += c.bytes.length;
  }
  const header = element(
    ID.EBML,
    uint(ID.EBMLVersion, 1),
    uint(ID.EBMLReadVersion, 1),
    uint(ID.EBMLMaxIDLength, 4),
    uint(ID.EBMLMaxSizeLength, 8),
    text(ID.DocType, 'webm'),
    uint(ID.DocTypeVersion, 4),
    uint(ID.DocTypeReadVersion, 2),
  );
  const body = [info, tracks, cues(positions), ...clusters.map((c) => c.bytes)];
  const bodySize = body.reduce((n, b) => n + b.length, 0);
  const parts = [header, idBytes(ID.Segment), sizeBytes(bodySize), ...body];
  return new Blob(parts as BlobPart[], { type: 'audio/webm' });
}
