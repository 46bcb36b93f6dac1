/*
 * Checks the resampler by feeding it sine tones and looking at block sizes, loudness and refusals.
 * A tone is cut into the resampler's own input blocks and the outputs are joined in order. RMS
 * over the settled part of the result then tells whether the tone passed or was removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "transcription/resampler.h"

namespace songloft::transcription {
namespace {

std::vector<float> tone(double hz, std::uint32_t rate, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return out;
}

// `from` skips the start-up samples of the output. It must be below v.size(), because the mean
// divides by the number of samples left.
double rms(const std::vector<float>& v, std::size_t from) {
  double s = 0;
  for (std::size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(v.size() - from));
}

// Runs `seconds` of a tone through the resampler in fixed blocks.
std::vector<float> run(Resampler& r, double hz, std::uint32_t rate, double seconds, std::vector<std::size_t>* sizes) {
  const auto in = tone(hz, rate, static_cast<std::size_t>(seconds * rate));
  std::vector<float> out, block;
  // A tail shorter than one block is dropped: 48000 samples in blocks of 1440 give 33 calls and
  // leave 480 unused.
  for (std::size_t pos = 0; pos + r.input_block() <= in.size(); pos += r.input_block()) {
    auto ok = r.process(std::span<const float>(in).subspan(pos, r.input_block()), block);
    EXPECT_TRUE(ok);
    if (sizes) sizes->push_back(block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(Resampler, FixedBlocksGiveFixedOutputsAtCommonRates) {
  for (auto [rate, block] : {std::pair{48000u, 1440u}, {44100u, 1323u}, {32000u, 960u}}) {
    auto r = Resampler::create(rate, block);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)->output_block(), 480u);
    std::vector<std::size_t> sizes;
    run(**r, 440, rate, 2.0, &sizes);
    for (auto s : sizes) EXPECT_EQ(s, 480u) << rate;
  }
}

TEST(Resampler, KeepsSpeechBandAndRemovesWhatCannotBeRepresented) {
  auto r = Resampler::create(48000, 1440);
  ASSERT_TRUE(r);
  auto passed = run(**r, 1000, 48000, 1.0, nullptr);
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
  EXPECT_NEAR(rms(passed, 2000), 0.5 / std::sqrt(2.0), 0.01);
  auto r2 = Resampler::create(48000, 1440);
  auto aliased = run(**r2, 12000, 48000, 1.0, nullptr);  // above the new 8 kHz limit
  // Without filtering, 12 kHz would fold down to 16 - 12 = 4 kHz and stay loud, so near silence
  // shows it was removed.
  EXPECT_LT(rms(aliased, 2000), 0.005);
}

TEST(Resampler, UnevenRatiosStayBoundedAndRejectWrongBlocks) {
  auto r = Resampler::create(22050, 661);  // 661 * 16000 / 22050 = 479.6
  ASSERT_TRUE(r);
  std::vector<std::size_t> sizes;
  auto out = run(**r, 440, 22050, 3.0, &sizes);
  // Counts only the input really consumed: 100 blocks of 661 are 66100 samples, which come to
  // about 47964 at 16 kHz.
  const double expected = 3.0 * 16000 * (661.0 * (sizes.size()) / (3.0 * 22050));
  EXPECT_NEAR(static_cast<double>(out.size()), expected, 3 * 480.0);
  std::vector<float> block;
  auto wrong = (*r)->process(std::vector<float>(10), block);
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(Resampler::create(48000, 0));
  EXPECT_FALSE(Resampler::create(48000, 2));
}

}  // namespace
}  // namespace songloft::transcription
