/*
 * Builds small WAV files in memory and checks how they become 16 kHz mono float samples. A WavSpec
 * and raw sample bytes go through wav(), and the resulting string is handed to decode() when
 * samples are expected or to decode_error() when a refusal is. One test takes the same bytes
 * through a file on disk with read_wav_to_pcm, and another calls resample_linear directly, so the
 * interpolation arithmetic is also checked apart from the parsing.
 */
#include "speech/wav_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

// Tests fill this by position, as in {1, 2, 44100, 16, declared}, so reordering the fields would
// silently change what those files contain.
struct WavSpec {
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  std::uint32_t declared_data = 0xFFFFFFFF;  // default: the real length
};

// Shifting and masking write the low byte first whatever the host's byte order: 16000 goes through
// put32 as 80 3E 00 00.
void put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A canonical 44-byte header followed by `data`, with an extra chunk before
// "fmt " so the reader has to walk chunks.
std::string wav(const WavSpec& w, const std::string& data) {
  // Bits round up to whole bytes, so 12-bit mono gives a block of 2 and 24-bit mono a block of 3.
  const std::uint16_t block = static_cast<std::uint16_t>(w.channels * ((w.bits + 7) / 8));
  std::string s = "RIFF";
  // The RIFF size stays 0 even in files that must decode, so the reader cannot treat it as the
  // limit of the file.
  put32(s, 0);
  s += "WAVE";
  s += "LIST";
  // The declared length of 3 leaves out the padding byte. A reader has to move on 4 bytes to land
  // on "fmt "; moving 3 would misread the next tag.
  put32(s, 3);
  s += "abc";
  s += '\0';  // padding to an even length
  s += "fmt ";
  put32(s, 16);
  put16(s, w.format);
  put16(s, w.channels);
  put32(s, w.rate);
  put32(s, w.rate * block);
  put16(s, block);
  put16(s, w.bits);
  s += "data";
  put32(s, w.declared_data == 0xFFFFFFFF ? static_cast<std::uint32_t>(data.size()) : w.declared_data);
  s += data;
  return s;
}

std::string pcm16(const std::vector<std::int16_t>& v) {
  std::string s;
  for (auto x : v) put16(s, static_cast<std::uint16_t>(x));
  return s;
}

// EXPECT is used because gtest's ASSERT macros need a void function. After a failure the empty
// vector goes back to the caller.
std::vector<float> decode(const std::string& bytes) {
  auto r = decode_wav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : std::vector<float>{};
}

std::string decode_error(const std::string& bytes) {
  auto r = decode_wav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return r.ok() ? "(decoded)" : r.error();
}

TEST(WavReader, RecorderFilesRoundTripSampleForSample) {
  const fs::path dir = testing::make_scratch_dir();
  const std::vector<std::int16_t> s{0, 1, -1, 32767, -32768, 12345, -2048};
  testing::write_file(dir / "clip.wav", wav({}, pcm16(s)));
  auto r = read_wav_to_pcm(dir / "clip.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), s.size());
  // Exact equality holds because dividing a 16-bit integer by 32768, a power of two, loses nothing
  // in a float. -32768 becomes -1.0, while 32767 stays just below 1.0.
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ((*r)[i], static_cast<float>(s[i]) / 32768.0f) << i;
  fs::remove_all(dir);
}

TEST(WavReader, StereoAt44100KeepsTheLeftChannelAndResamples) {
  const std::size_t frames = 44100;  // one second
  std::vector<std::int16_t> interleaved;
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved.push_back(static_cast<std::int16_t>(i % 1000));  // left: a ramp
    interleaved.push_back(-30000);                               // right: never seen
  }
  auto out = decode(wav({1, 2, 44100, 16}, pcm16(interleaved)));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(std::ceil(frames / 2.75625)));
  // The ramp is never negative, so a negative output means the right channel leaked in. Averaging
  // the channels would give values near -15000 / 32768.
  for (float v : out) ASSERT_GE(v, 0.0f);
  // Output 1 sits at input 2.75625: between samples 2 and 3 of the ramp.
  EXPECT_NEAR(out[1] * 32768.0f, 2.75625f, 1e-3);
}

TEST(WavReader, LinearInterpolationFollowsTheFormula) {
  const std::vector<float> in{0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  // Halving the rate gives ratio 2, so outputs sit at inputs 0, 2 and 4, and ceil(5 / 2) = 3 of
  // them fit.
  EXPECT_EQ(resample_linear(in, 32000), (std::vector<float>{0.0f, 2.0f, 4.0f}));
  // 24 kHz: ratio 1.5, ceil(5 / 1.5) = 4 outputs; the last one clamps "next".
  EXPECT_EQ(resample_linear(in, 24000), (std::vector<float>{0.0f, 1.5f, 3.0f, 4.0f}));
  EXPECT_EQ(resample_linear(in, 16000), in);
}

TEST(WavReader, ReadsOnlyWhatTheFileHoldsWhateverTheHeaderClaims) {
  // The file holds 3 samples and half of a 4th; the cut sample is silence and
  // nothing past the end of the file is invented.
  std::string data = pcm16({1000, 2000, 3000});
  data += '\x01';
  const std::vector<float> expected = {1000 / 32768.0f, 2000 / 32768.0f, 3000 / 32768.0f, 0.0f};
  struct Case {
    const char* label;
    std::uint32_t declared;
  };
  // Seven bytes of data are present in both cases: 12 claims six samples, 100'000'000 claims far
  // more, and the result is the same four values.
  for (const Case c : {Case{"a little more", 12}, Case{"100 MB", 100'000'000}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode(wav({1, 1, 16000, 16, c.declared}, data)), expected);
  }
  // A header that claims less than the file holds still ends the samples.
  EXPECT_EQ(decode(wav({1, 1, 16000, 16, 4}, data)).size(), 2u);
}

TEST(WavReader, EveryBitDepthAndFloat) {
  std::string f;
  for (float v : {0.25f, -1.5f}) {
    char b[4];
    std::memcpy(b, &v, 4);
    f.append(b, 4);
  }
  EXPECT_EQ(decode(wav({3, 1, 16000, 32}, f)), (std::vector<float>{0.25f, -1.5f}));  // passed on as stored
  // 8-bit samples are unsigned with 128 as silence: 0x00 gives (0 - 128) / 128 = -1. The explicit
  // length keeps the leading NUL byte in the string.
  EXPECT_EQ(decode(wav({1, 1, 16000, 8}, std::string("\x00\x80\xff", 3))),
            (std::vector<float>{-1.0f, 0.0f, 127 / 128.0f}));
  // Low byte first, these are 0x800000 and 0x7FFFFF, the two ends of the signed 24-bit range. The
  // first checks sign extension, without which it would come out positive.
  EXPECT_EQ(decode(wav({1, 1, 16000, 24}, std::string("\x00\x00\x80\xff\xff\x7f", 6))),
            (std::vector<float>{-1.0f, 8388607 / 8388608.0f}));
  EXPECT_EQ(decode(wav({1, 1, 16000, 32}, std::string("\x00\x00\x00\x40", 4))), (std::vector<float>{0.5f}));
}

TEST(WavReader, RefusesWhatItCannotRead) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // The messages are compared whole, so rewording one in the reader breaks this table. The format
  // 2 file also has an unusual depth of 4 bits, and the format is what gets reported. Cutting at
  // 48 bytes keeps the 12-byte RIFF header, the 12-byte LIST chunk and the 24-byte "fmt " chunk,
  // and drops the data chunk entirely.
  const Case cases[] = {
      {wav({1, 0, 16000, 16}, pcm16({1, 2})), "Invalid WAV: the file declares 0 channels"},
      {"ID3 not a wave", "Invalid WAV: no RIFF tag found"},
      {std::string("RIFF\0\0\0\0AVI ", 12), "Invalid WAV: not a WAVE file"},
      {wav({2, 1, 16000, 4}, "xx"), "Invalid WAV: sample format 2 is not PCM or float"},
      {wav({1, 1, 16000, 12}, "xx"), "Invalid WAV: 12-bit integer samples are not supported"},
      {wav({1, 1, 16000, 16}, "").substr(0, 48), "Invalid WAV: no data chunk found"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.bytes), c.error);

  EXPECT_EQ(read_wav_to_pcm("/nonexistent/clip.wav").error(), "Cannot read WAV file: No such file or directory");
}

}  // namespace
}  // namespace songloft
