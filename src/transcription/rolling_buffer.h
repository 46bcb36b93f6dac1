#pragma once
// The audio of the utterance being recognised: a fixed-size ring of 16 kHz
// samples that keeps the newest audio once full.
#include <cstddef>
#include <span>
#include <vector>

namespace songloft::transcription {

class RollingBuffer {
 public:
  explicit RollingBuffer(std::size_t capacity);

  void append(std::span<const float> samples);
  // The valid samples, oldest first.
  std::vector<float> snapshot() const;
  void clear();

  std::size_t capacity() const { return storage_.size(); }
  std::size_t len() const { return filled_; }
  std::size_t write_position() const { return write_pos_; }
  const std::vector<float>& storage() const { return storage_; }

 private:
  std::vector<float> storage_;
  std::size_t write_pos_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace songloft::transcription
