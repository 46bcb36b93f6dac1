#pragma once
// One microphone, mixed down to mono at the device's own rate and pushed into
// a lock-free ring that the dictation worker drains. The audio system sits
// behind AudioHost so tests (and the pipeline's tests) can play samples in
// without a sound card.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "platform/result.h"

namespace songloft::transcription {

// 8 seconds at 48 kHz: the worker may fall that far behind without loss.
inline constexpr std::size_t sample_ring_capacity = 384'000;

using SampleQueue = boost::lockfree::spsc_queue<float>;

// Set once by the capture when its device is gone for good (unplugged), so
// the worker can end the run instead of waiting for samples that never come.
class CaptureFailure {
 public:
  void set(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (failed_.load(std::memory_order_relaxed)) return;
    message_ = message;
    failed_.store(true, std::memory_order_release);
  }
  std::optional<std::string> get() const {
    if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return message_;
  }

 private:
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string message_;
};

// Read side of the sample ring; only the worker holds it.
class SampleConsumer {
 public:
  explicit SampleConsumer(std::shared_ptr<SampleQueue> queue, std::shared_ptr<const CaptureFailure> failure = nullptr)
      : queue_(std::move(queue)), failure_(std::move(failure)) {}
  std::size_t available() const { return queue_->read_available(); }
  // Moves up to out.size() samples into out; returns how many.
  std::size_t pop(std::span<float> out) { return queue_->pop(out.data(), out.size()); }
  // Why the capture ended by itself, if it did.
  std::optional<std::string> failure() const { return failure_ ? failure_->get() : std::nullopt; }

 private:
  std::shared_ptr<SampleQueue> queue_;
  std::shared_ptr<const CaptureFailure> failure_;
};

// Write side; only the capture callback holds it.
class SampleProducer {
 public:
  explicit SampleProducer(std::shared_ptr<SampleQueue> queue) : queue_(std::move(queue)) {}
  // Pushes what fits; the rest (the newest samples) is dropped.
  std::size_t push(std::span<const float> samples) { return queue_->push(samples.data(), samples.size()); }

 private:
  std::shared_ptr<SampleQueue> queue_;
};

// ---- the audio system seam ----

enum class SampleFormat { F32, I16, I32, Other };

struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

using F32Callback = std::function<void(std::span<const float> interleaved)>;
using I16Callback = std::function<void(std::span<const std::int16_t> interleaved)>;
// A stream error. Fatal means the stream has ended (the device is gone):
// no further callbacks follow. Otherwise the stream recovered and goes on.
struct StreamError {
  std::string message;
  bool fatal = false;
};
using StreamErrorCallback = std::function<void(const StreamError& error)>;

// An open input stream; destroying it closes the device and ends the
// callbacks (the destructor returns only after the last one has finished).
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual std::optional<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() = 0;
  virtual Result<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& config, F32Callback data,
                                                                      StreamErrorCallback error) = 0;
  virtual Result<std::unique_ptr<InputStream>> build_input_stream_i16(const InputConfig& config, I16Callback data,
                                                                      StreamErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
  virtual Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
};

// Raw ALSA: PCM names such as "default", "hw:0" or one from an asoundrc.
std::unique_ptr<AudioHost> alsa_host();

// ---- mixing, as the data callback does it ----

// Mean of each frame's samples; an incomplete trailing frame is dropped.
void mix_f32(std::span<const float> interleaved, std::uint16_t channels, std::vector<float>& mono);
// Integer sum divided by the channel count (truncating), then by 32767.
void mix_i16(std::span<const std::int16_t> interleaved, std::uint16_t channels, std::vector<float>& mono);

class AudioCapture {
 public:
  // Opens and starts the named device (exact name), or the default one.
  static Result<std::unique_ptr<AudioCapture>> open(AudioHost& host, const std::optional<std::string>& device_id);
  static Result<std::unique_ptr<AudioCapture>> open(const std::optional<std::string>& device_id);

  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  Result<SampleConsumer> take_consumer();
  // Free room in the sample ring, as the writing side sees it (for a writer
  // that wants to pace itself to the reader, such as a test's audio source).
  std::size_t ring_free() const { return queue_->write_available(); }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint16_t channels() const { return channels_; }
  // Ends the capture: no samples are pushed after the flag is cleared, and
  // releasing the stream closes the device.
  void stop();

 private:
  AudioCapture() = default;
  std::unique_ptr<InputStream> stream_;
  std::optional<SampleConsumer> consumer_;
  std::shared_ptr<SampleQueue> queue_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::uint32_t sample_rate_ = 0;
  std::uint16_t channels_ = 0;
};

// Stream builders for the two sample types; each installs the mixing data
// callback and the error callback, which logs and, when the stream has ended,
// records why in `failure`.
Result<std::unique_ptr<InputStream>> build_stream_f32(InputDevice& device, const InputConfig& config,
                                                      SampleProducer producer,
                                                      std::shared_ptr<std::atomic<bool>> running,
                                                      std::shared_ptr<CaptureFailure> failure = nullptr);
Result<std::unique_ptr<InputStream>> build_stream_f32_converted(InputDevice& device, const InputConfig& config,
                                                                SampleProducer producer,
                                                                std::shared_ptr<std::atomic<bool>> running,
                                                                std::shared_ptr<CaptureFailure> failure = nullptr);

}  // namespace songloft::transcription
