import { describe, expect, it } from 'vitest';
import { opusHead, opusPacketSamples, writeOpusWebm } from './opusWebm';

/** Reads an EBML stream back into a tree of [id, bytes or children]. */
interface Node {
  id: number;
  at: number;
  body: Uint8Array;
  children?: Node[];
}
const MASTERS = new Set([0x1a45dfa3, 0x18538067, 0x1549a966, 0x1654ae6b, 0xae, 0xe1, 0x1c53bb6b, 0xbb, 0xb7, 0x1f43b675]);

function vint(b: Uint8Array, at: number, keepMarker: boolean): [number, number] {
  const first = b[at]!;
  let length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) length++;
  let value = keepMarker ? first : first & (0xff >> length);
  for (let i = 1; i < length; i++) value = value * 256 + b[at + i]!;
  return [value, length];
}

function parse(b: Uint8Array, from = 0, to = b.length, base = 0): Node[] {
  const out: Node[] = [];
  let at = from;
  while (at < to) {
    const [id, idLength] = vint(b, at, true);
    const [size, sizeLength] = vint(b, at + idLength, false);
    const start = at + idLength + sizeLength;
    const node: Node = { id, at: at - base, body: b.subarray(start, start + size) };
    if (MASTERS.has(id)) node.children = parse(b, start, start + size, id === 0x18538067 ? start : base);
    out.push(node);
    at = start + size;
  }
  expect(at).toBe(to);
  return out;
}

const find = (nodes: Node[], id: number) => nodes.filter((n) => n.id === id);
const one = (nodes: Node[], id: number) => {
  const found = find(nodes, id);
  expect(found).toHaveLength(1);
  return found[0]!;
};
const uintOf = (n: Node) => n.body.reduce((v, x) => v * 256 + x, 0);
const textOf = (n: Node) => new TextDecoder().decode(n.body);

describe('opusPacketSamples', () => {
  it.each([
    ['SILK 10 ms, one frame', [0 << 3], 480],
    ['SILK 60 ms', [3 << 3], 2880],
    ['hybrid 20 ms', [13 << 3], 960],
    ['CELT 2.5 ms', [16 << 3], 120],
    ['CELT 20 ms, one frame', [(31 << 3) | 0], 960],
    ['CELT 20 ms, two equal frames', [(31 << 3) | 1], 1920],
    ['CELT 20 ms, two frames of their own sizes', [(31 << 3) | 2], 1920],
    ['CELT 10 ms, a counted three frames', [(30 << 3) | 3, 0x83], 1440],
    ['an empty packet', [], 0],
  ])('%s', (_name, bytes, samples) => {
    expect(opusPacketSamples(Uint8Array.from(bytes))).toBe(samples);
  });
});

describe('writeOpusWebm', () => {
  // 20 ms CELT packets: 26 s of them cross two cluster boundaries.
  const packet = (i: number) => Uint8Array.from([31 << 3, i & 0xff, (i >> 8) & 0xff]);
  const packets = Array.from({ length: 1300 }, (_, i) => packet(i));
  const head = opusHead(1, 48_000, 312);

  it('writes one Opus track whose blocks carry the packets in order at their own times, with a cue per cluster', async () => {
    const bytes = new Uint8Array(await writeOpusWebm({ packets, head, channels: 1 }).arrayBuffer());
    const [ebml, segment, ...rest] = parse(bytes);
    expect(rest).toEqual([]);
    expect(textOf(one(ebml!.children!, 0x4282))).toBe('webm');
    const body = segment!.children!;
    const info = one(body, 0x1549a966).children!;
    expect(uintOf(one(info, 0x2ad7b1))).toBe(1_000_000);
    const duration = one(info, 0x4489).body;
    expect(new DataView(duration.buffer, duration.byteOffset, 8).getFloat64(0)).toBeCloseTo((1300 * 960 - 312) / 48, 6);
    const track = one(one(body, 0x1654ae6b).children!, 0xae).children!;
    expect(textOf(one(track, 0x86))).toBe('A_OPUS');
    expect([...one(track, 0x63a2).body]).toEqual([...head]);
    expect(uintOf(one(track, 0x56aa))).toBe(6_500_000);
    expect(uintOf(one(one(track, 0xe1).children!, 0x9f))).toBe(1);

    const clusters = find(body, 0x1f43b675);
    expect(clusters.map((c) => uintOf(one(c.children!, 0xe7)))).toEqual([0, 10_000, 20_000]);
    const blocks = clusters.flatMap((c) =>
      find(c.children!, 0xa3).map((b) => ({ time: uintOf(one(c.children!, 0xe7)) + new DataView(b.body.buffer, b.body.byteOffset + 1, 2).getInt16(0), track: b.body[0], flags: b.body[3], data: b.body.subarray(4) })),
    );
    expect(blocks).toHaveLength(1300);
    blocks.forEach((b, i) => {
      expect(b.time).toBe(i * 20);
      expect(b.track).toBe(0x81);
      expect(b.flags).toBe(0x80);
      expect([...b.data]).toEqual([...packet(i)]);
    });

    // Each cue names its cluster's time and where the cluster starts in the segment.
    const cues = find(one(body, 0x1c53bb6b).children!, 0xbb);
    expect(
      cues.map((c) => [uintOf(one(c.children!, 0xb3)), uintOf(one(one(c.children!, 0xb7).children!, 0xf1))]),
    ).toEqual(clusters.map((c) => [uintOf(one(c.children!, 0xe7)), c.at]));
  });

  it('a take with no packets is still a well-formed file of no length', async () => {
    const [, segment] = parse(new Uint8Array(await writeOpusWebm({ packets: [], head, channels: 1 }).arrayBuffer()));
    expect(find(segment!.children!, 0x1f43b675)).toEqual([]);
  });
});
