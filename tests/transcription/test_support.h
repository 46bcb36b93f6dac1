/*
 * Replaces the audio hardware with scripted devices and collects log output for comparison. A
 * FakeHost turns specs into devices, and a device builds streams that share its source and the
 * host's statistics. Playing a stream starts a thread that pushes blocks into the capture's
 * callback, either paced by the clock or in lockstep with the reader, until the stream is
 * destroyed or the source is unplugged. Set up the host and the source before playing, because
 * that thread reads the source without a lock; only the capture pointer is atomic and may be
 * filled in later.
 */
#pragma once
// Test helpers of the dictation engine: a scripted audio system that plays
// samples into the capture without a sound card, and a capture of log records.
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "platform/logging.h"
#include "transcription/audio_capture.h"

namespace songloft::transcription::testing {

// Plays `samples` (interleaved) in blocks of `block_frames`, paced at
// `speed` times real time, then keeps delivering silence until closed.
struct FakeSource {
  std::vector<float> samples;
  std::size_t block_frames = 480;
  double speed = 1.0;
  // Lockstep: instead of a pace, a block goes out only once the reader has
  // emptied the ring, and `on_block` learns of it first (to move a clock).
  std::atomic<const AudioCapture*> capture{nullptr};
  // Called on the stream's thread, before the block's samples are delivered. Setting it is what
  // turns lockstep on.
  std::function<void(std::size_t frames)> on_block;
  bool lockstep() const { return static_cast<bool>(on_block); }
  // The device is pulled out after this many blocks: one fatal error, then
  // nothing more.
  std::optional<std::size_t> unplug_after_blocks;
};

// Each error text, when set, makes the matching call fail with it, so a test can refuse f32 and
// still let i16 succeed.
struct FakeDeviceSpec {
  std::optional<std::string> name;
  InputConfig config{2, 48000, SampleFormat::F32};
  std::optional<std::string> config_error;
  std::optional<std::string> f32_error;
  std::optional<std::string> i16_error;
  std::optional<std::string> play_error;
  std::shared_ptr<FakeSource> source;  // none: the stream delivers nothing
};

struct FakeStats {
  std::atomic<int> streams_open{0};
  // Counts build calls, including those that then fail, whereas streams_open counts only streams
  // that exist now.
  std::atomic<int> streams_built{0};
  // Guards built_formats and opened; the two counters are atomic and can be read without it.
  std::mutex mutex;
  std::vector<std::string> built_formats;  // "f32" or "i16", in order
  std::optional<std::string> opened;       // name of the last device opened
};

// Delivers one source to one consumer. The device that builds it sets either the f32 or the i16
// callback and leaves the other empty, and run() skips the empty one.
class FakeStream final : public InputStream {
 public:
  FakeStream(std::shared_ptr<FakeSource> source, InputConfig config, F32Callback f32, I16Callback i16,
             StreamErrorCallback error, std::optional<std::string> play_error, std::shared_ptr<FakeStats> stats)
      : source_(std::move(source)), config_(config), f32_(std::move(f32)), i16_(std::move(i16)),
        error_(std::move(error)), play_error_(std::move(play_error)), stats_(std::move(stats)) {
    stats_->streams_open++;
  }
  // Joins before any member goes away, so no callback runs once the stream is gone. A callback
  // must not destroy its own stream, since the thread would then join itself.
  ~FakeStream() override {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    stats_->streams_open--;
  }
  // Call it at most once for a stream with a source: a running thread cannot be replaced. Without
  // a source it succeeds but nothing is ever delivered.
  Result<void> play() override {
    if (play_error_) return err(*play_error_);
    if (!source_) return {};
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void run() {
    const std::size_t ch = config_.channels;
    // Counts samples, not frames: 480 frames of two channels are 960 values.
    const std::size_t block = source_->block_frames * ch;
    // 480 frames at 48000 Hz last 10 ms; a speed of 10 shortens the wait to 1 ms.
    const auto period = std::chrono::duration<double>(static_cast<double>(source_->block_frames) /
                                                       config_.sample_rate / source_->speed);
    auto next = std::chrono::steady_clock::now();
    std::size_t pos = 0;
    std::vector<float> f(block);
    std::vector<std::int16_t> s(block);
    std::size_t blocks = 0;
    while (!quit_) {
      if (source_->lockstep()) {
        const AudioCapture* cap = source_->capture.load();
        // Less free space than the full capacity means the reader still has samples to take. The
        // short sleep and `continue` go back to the quit_ check, so closing works even if the
        // reader has stopped.
        if (cap == nullptr || cap->ring_free() < sample_ring_capacity) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
      }
      // With a limit of 2, blocks 0 and 1 go out and the third pass reports the error. In lockstep
      // this comes after the wait, so the reader has already emptied the ring, and on_block is not
      // called for the missing block.
      if (source_->unplug_after_blocks && blocks++ == *source_->unplug_after_blocks) {
        if (error_) error_(StreamError{"No such device", true});
        return;
      }
      if (source_->lockstep()) source_->on_block(source_->block_frames);
      for (std::size_t i = 0; i < block; ++i) {
        f[i] = pos + i < source_->samples.size() ? source_->samples[pos + i] : 0.0f;
        // Samples must lie within -1 to 1 to fit 16 bits; 0.5 becomes 16383, as the fraction is
        // cut off.
        s[i] = static_cast<std::int16_t>(f[i] * 32767.0f);
      }
      pos += block;
      if (f32_) f32_(f);
      if (i16_) i16_(s);
      if (source_->lockstep()) continue;
      // Steps from the previous deadline, not from now, so delays do not add up and a late block
      // is followed by quicker ones.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }

  std::shared_ptr<FakeSource> source_;
  InputConfig config_;
  F32Callback f32_;
  I16Callback i16_;
  StreamErrorCallback error_;
  std::optional<std::string> play_error_;
  std::shared_ptr<FakeStats> stats_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

class FakeDevice final : public InputDevice {
 public:
  FakeDevice(FakeDeviceSpec spec, std::shared_ptr<FakeStats> stats) : spec_(std::move(spec)), stats_(std::move(stats)) {}
  std::optional<std::string> name() const override { return spec_.name; }
  Result<InputConfig> default_input_config() override {
    if (spec_.config_error) return err(*spec_.config_error);
    return spec_.config;
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& c, F32Callback data,
                                                              StreamErrorCallback error) override {
    // Recorded before the error check, so a refused format still shows up in the order of
    // attempts.
    record("f32");
    if (spec_.f32_error) return err(*spec_.f32_error);
    return std::unique_ptr<InputStream>(
        new FakeStream(spec_.source, c, std::move(data), {}, std::move(error), spec_.play_error, stats_));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_i16(const InputConfig& c, I16Callback data,
                                                              StreamErrorCallback error) override {
    record("i16");
    if (spec_.i16_error) return err(*spec_.i16_error);
    return std::unique_ptr<InputStream>(
        new FakeStream(spec_.source, c, {}, std::move(data), std::move(error), spec_.play_error, stats_));
  }

 private:
  void record(const char* format) {
    std::lock_guard l(stats_->mutex);
    stats_->built_formats.push_back(format);
    stats_->opened = spec_.name;
    stats_->streams_built++;
  }
  FakeDeviceSpec spec_;
  std::shared_ptr<FakeStats> stats_;
};

// Each call makes new devices from copies of the specs, but a copied spec still points to the same
// FakeSource. The play position lives in the stream's thread, so every stream starts the samples
// from the beginning.
class FakeHost final : public AudioHost {
 public:
  std::optional<FakeDeviceSpec> default_device;
  std::vector<FakeDeviceSpec> devices;
  std::optional<std::string> enumeration_error;
  std::shared_ptr<FakeStats> stats = std::make_shared<FakeStats>();

  std::unique_ptr<InputDevice> default_input_device() override {
    if (!default_device) return nullptr;
    return std::make_unique<FakeDevice>(*default_device, stats);
  }
  Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    if (enumeration_error) return err(*enumeration_error);
    std::vector<std::unique_ptr<InputDevice>> out;
    for (const auto& d : devices) out.push_back(std::make_unique<FakeDevice>(d, stats));
    return out;
  }
};

// Records what the given loggers write while it lives.
class LogCapture {
 public:
  // Changes the loggers' sink lists without a lock, as the destructor does, so no other thread may
  // log through them at that moment.
  explicit LogCapture(std::vector<std::string> targets) {
    sink_ = std::make_shared<Sink>();
    for (const auto& t : targets) {
      auto l = logger(t);
      l->sinks().push_back(sink_);
      loggers_.push_back(l);
    }
  }
  ~LogCapture() {
    for (auto& l : loggers_) {
      auto& s = l->sinks();
      // Removes only this capture's sink and leaves the others in place. Left behind, it would go
      // on collecting records from later tests that use the same logger.
      s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
    }
  }
  // "{level} {target} {message}" per record.
  std::vector<std::string> records() {
    std::lock_guard l(sink_->records_mutex);
    return sink_->records;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    // Lets records() copy the list while another thread is logging; the base class's own mutex
    // only covers the writing side.
    std::mutex records_mutex;
    std::vector<std::string> records;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard l(records_mutex);
      // Built from the raw message, not the formatted line, so time stamps and patterns cannot
      // disturb exact comparisons. The views are copied by length, as they need not end in a null
      // character.
      records.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                    spdlog::level::to_string_view(msg.level).size()) +
                        " " + std::string(msg.logger_name.data(), msg.logger_name.size()) + " " +
                        std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace songloft::transcription::testing
