// The recorder writes the WAV it sends for transcription in the page, the host
// reads it here; this pins the two sides to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "speech/wav_reader.h"

namespace songloft {
namespace {

// Written by the page's encoder from [0, 0.5, -0.5, 1, -1, 2, -2, 0.25,
// -1/32768, 0.9999]; ui/speech/recorder.test.ts checks it still writes exactly
// this, so a change on either side shows up as a failure on that side.
constexpr const char* kRecorderWavHex =
    "524946463800000057415645666d74201000000001000100803e0000007d00000200100064617461140000000000ff3f00c0ff7f0080ff7f0080ff1ffffffb7f";

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(RecorderWav, HostReadsThePagesFileSampleForSample) {
  const auto dir = testing::make_scratch_dir();
  testing::write_file(dir / "take.wav", from_hex(kRecorderWavHex));
  auto r = read_wav_to_pcm(dir / "take.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  // Negative samples scale by 32768, the rest by 32767 (truncated), both clamped.
  const std::vector<std::int16_t> stored{0, 16383, -16384, 32767, -32768, 32767, -32768, 8191, -1, 32763};
  ASSERT_EQ(r->size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ((*r)[i], static_cast<float>(stored[i]) / 32768.0f) << i;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace songloft
