#include "transcription/resampler.h"

#include <soxr.h>

#include <string>

namespace songloft::transcription {

Result<std::unique_ptr<Resampler>> Resampler::create(std::uint32_t input_rate, std::size_t input_block) {
  if (input_rate == 0 || input_block == 0) return err("resampler: rate and block must be non-zero");
  const std::size_t output_block = input_block * target_rate / input_rate;
  if (output_block == 0) return err("resampler: block too short for one output sample");
  soxr_error_t e = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t s = soxr_create(static_cast<double>(input_rate), static_cast<double>(target_rate), 1, &e, &io, &q, nullptr);
  if (e != nullptr || s == nullptr) return err(std::string("resampler: ") + (e ? e : "cannot create"));
  return std::unique_ptr<Resampler>(new Resampler(s, input_block, output_block));
}

Resampler::Resampler(void* soxr, std::size_t input_block, std::size_t output_block)
    : soxr_(soxr), input_block_(input_block), output_block_(output_block), scratch_(output_block * 2 + 64) {}

Resampler::~Resampler() { soxr_delete(static_cast<soxr_t>(soxr_)); }

Result<void> Resampler::process(std::span<const float> in, std::vector<float>& out) {
  if (in.size() != input_block_) {
    return err("resampler: expected " + std::to_string(input_block_) + " samples, got " + std::to_string(in.size()));
  }
  std::size_t consumed = 0;
  std::size_t produced = 0;
  soxr_error_t e = soxr_process(static_cast<soxr_t>(soxr_), in.data(), in.size(), &consumed, scratch_.data(),
                                scratch_.size(), &produced);
  if (e != nullptr) return err(std::string("resampler: ") + e);
  fifo_.insert(fifo_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(produced));
  // The filter holds back its delay at first and then hands its output on in
  // bursts (at some ratios every other call yields nothing). Padding with
  // silence once, to a cushion of a few blocks, lets every block come out
  // full from then on, at the cost of a constant 90 ms of delay.
  if (!primed_) {
    const std::size_t want = cushion_blocks * output_block_;
    if (fifo_.size() < want) fifo_.insert(fifo_.begin(), want - fifo_.size(), 0.0f);
    primed_ = true;
  }
  // Ratios that do not divide the block leave a fraction of a sample per
  // block; the surplus goes out as whole extra blocks before it grows.
  const std::size_t blocks = fifo_.size() / output_block_;
  const std::size_t take_blocks = blocks > 2 * cushion_blocks ? blocks - cushion_blocks : 1;
  const std::size_t take = std::min(fifo_.size(), take_blocks * output_block_);
  out.assign(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(take));
  fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(take));
  return {};
}

}  // namespace songloft::transcription
