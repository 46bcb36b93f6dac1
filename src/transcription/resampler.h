#pragma once
// Band-limited conversion of one channel from the device rate to 16 kHz, in
// fixed input blocks: every call takes exactly one block and returns
// block × 16000 / rate samples (rounded down), so the worker can cut frames
// at a steady pace. The filter's delay shows up once, as leading zeros; at
// rates whose ratio leaves a fraction, an occasional call returns a whole
// extra block.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "platform/result.h"

namespace songloft::transcription {

inline constexpr std::uint32_t target_rate = 16000;

class Resampler {
 public:
  static Result<std::unique_ptr<Resampler>> create(std::uint32_t input_rate, std::size_t input_block);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  static constexpr std::size_t cushion_blocks = 3;

  std::size_t input_block() const { return input_block_; }
  std::size_t output_block() const { return output_block_; }

  // `in` must hold exactly one input block; the result replaces `out`.
  Result<void> process(std::span<const float> in, std::vector<float>& out);

 private:
  Resampler(void* soxr, std::size_t input_block, std::size_t output_block);
  void* soxr_;
  std::size_t input_block_;
  std::size_t output_block_;
  std::vector<float> scratch_;
  std::deque<float> fifo_;
  bool primed_ = false;
};

}  // namespace songloft::transcription
