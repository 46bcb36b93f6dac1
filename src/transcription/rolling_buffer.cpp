/*
 * Holds the newest samples of an utterance in a vector that is sized once. Appending writes at
 * write_pos_ and wraps, and a snapshot unrolls the ring into time order. While filled_ is below
 * the capacity the oldest sample is at index 0; once full, it is at write_pos_.
 */
#include "transcription/rolling_buffer.h"

#include <algorithm>

namespace songloft::transcription {

RollingBuffer::RollingBuffer(std::size_t capacity) : storage_(capacity, 0.0f) {}

void RollingBuffer::append(std::span<const float> s) {
  const std::size_t n = s.size();
  const std::size_t cap = storage_.size();
  if (n == 0 || cap == 0) return;
  // Only the tail of an oversized block survives: with capacity 4, appending 1 to 6 leaves 3, 4,
  // 5, 6, with the oldest at index 0.
  if (n >= cap) {
    std::copy(s.end() - static_cast<std::ptrdiff_t>(cap), s.end(), storage_.begin());
    write_pos_ = 0;
    filled_ = cap;
    return;
  }
  const std::size_t room = cap - write_pos_;
  if (n <= room) {
    std::copy(s.begin(), s.end(), storage_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
    write_pos_ += n;
    if (write_pos_ == cap) write_pos_ = 0;
  } else {
    // With capacity 5 and write_pos_ 3, four samples fill indices 3, 4, 0 and 1, and write_pos_
    // becomes 2.
    std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(room),
              storage_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
    std::copy(s.begin() + static_cast<std::ptrdiff_t>(room), s.end(), storage_.begin());
    write_pos_ = n - room;
  }
  filled_ = std::min(cap, filled_ + n);
}

std::vector<float> RollingBuffer::snapshot() const {
  if (filled_ == 0) return {};
  if (filled_ < storage_.size()) return {storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(filled_)};
  std::vector<float> out;
  out.reserve(storage_.size());
  out.insert(out.end(), storage_.begin() + static_cast<std::ptrdiff_t>(write_pos_), storage_.end());
  out.insert(out.end(), storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
  return out;
}

void RollingBuffer::clear() {
  std::fill(storage_.begin(), storage_.end(), 0.0f);
  write_pos_ = 0;
  filled_ = 0;
}

}  // namespace songloft::transcription
