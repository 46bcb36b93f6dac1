// The benchmark's lyric: 200 lines in sections of eight under headers, lines
// of everyday words with rhyming ends, the size of a long song.
const WORDS = ['the', 'night', 'we', 'drove', 'along', 'river', 'road', 'every', 'light', 'was', 'burning', 'low', 'and', 'I', 'could', 'not', 'hold', 'on', 'to', 'anything', 'you', 'said', 'before', 'morning', 'came', 'home', 'again', 'singing', 'quiet', 'city'];
const ENDS = ['night', 'light', 'bright', 'tonight', 'away', 'stay', 'day', 'gray', 'home', 'alone', 'stone', 'known'];
const HEADERS = ['[Verse 1]', '[Pre-Chorus]', '[Chorus]', '[Verse 2]', '[Bridge]', '[Chorus 2]', '[Outro]'];

export function benchLyric(lines = 200) {
  const out = [];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; out.length < lines; i++) {
    if (i % 9 === 0) {
      out.push(HEADERS[(i / 9) % HEADERS.length]);
      continue;
    }
    const n = 4 + Math.floor(next() * 4);
    const words = Array.from({ length: n }, () => WORDS[Math.floor(next() * WORDS.length)]);
    words.push(ENDS[Math.floor(next() * ENDS.length)]);
    out.push(words.join(' ') + (next() < 0.3 ? ',' : ''));
  }
  return out.join('\n');
}

export function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
}
