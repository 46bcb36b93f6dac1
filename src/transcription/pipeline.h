#pragma once
// Realtime dictation: each run opens a capture and one worker that resamples
// the microphone to 16 kHz, cuts 30 ms frames, asks the voice-activity
// detector about each, collects every utterance in a rolling buffer and
// recognises it while it grows ("partial") and when it ends ("final").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/poison_mutex.h"
#include "platform/result.h"
#include "transcription/audio_capture.h"
#include "transcription/rolling_buffer.h"
#include "transcription/silero_vad.h"
#include "transcription/whisper_context.h"
#include "app/wire.h"

namespace songloft::transcription {

enum class PipelineState { Ready, Listening };
const char* to_string(PipelineState state);

// Where the worker's events go. An emitting failure is ignored by the worker
// and turned into a rejection by the commands.
using EventSink = std::function<Result<void>(const TranscriptionEventDto&)>;

// Time as the worker sees it. Tests drive it from the audio they feed, so
// recognition time on a busy machine cannot shift the pipeline's timing.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const;
  // Milliseconds since the Unix epoch, 0 before it.
  virtual std::uint64_t epoch_ms() const;
};

// One-shot stop signal. Dropping the sender also stops the worker, so a
// worker never outlives every handle to its pipeline.
class StopChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender() { send(); }
    void send() {
      if (flag_) flag_->store(true, std::memory_order_release);
    }

   private:
    std::shared_ptr<std::atomic<bool>> flag_;
  };
  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    bool stopped() const { return flag_->load(std::memory_order_acquire); }

   private:
    std::shared_ptr<std::atomic<bool>> flag_;
  };
  static std::pair<Sender, Receiver> create();
};

using SharedWhisper = std::shared_ptr<PoisonMutex<std::optional<WhisperContext>>>;

// Fixed when a worker starts.
struct WorkerSettings {
  static constexpr std::size_t frame = 480;
  static constexpr std::size_t partial_minimum = 24'000;
  static constexpr std::size_t forced_end = 480'000;
  static constexpr std::size_t late_final_minimum = 8'000;
  static constexpr std::chrono::milliseconds idle_poll{10};
  static constexpr std::chrono::milliseconds grace_period{2000};
  static constexpr std::chrono::milliseconds partial_margin{200};
  static constexpr std::chrono::milliseconds diagnostic_spacing{1000};
  static constexpr std::size_t read_chunks = 4;

  std::string language;
  std::uint32_t threads = 4;
  std::size_t chunk_len = 0;  // device-rate samples per resampler block
  std::size_t buffer_capacity = 0;
  std::chrono::milliseconds partial_interval{1500};
  std::size_t pre_roll = 0;         // samples
  std::uint32_t post_roll = 0;      // frames
  bool silero_requested = false;
  SileroSettings silero;
  std::uint32_t silence_threshold_ms = 2500;
  bool debug_overlay = false;

  static WorkerSettings from_config(const WhisperConfigDto& config, std::uint32_t device_rate);
};

// Builds the detector for a run; the default loads Silero when asked for and
// available, else the energy detector (logging why).
using VadFactory =
    std::function<std::unique_ptr<Vad>(const WorkerSettings&, const std::optional<std::filesystem::path>& silero_path)>;
std::unique_ptr<Vad> make_vad(const WorkerSettings& settings, const std::optional<std::filesystem::path>& silero_path);

using CaptureOpener = std::function<Result<std::unique_ptr<AudioCapture>>(const std::optional<std::string>& device)>;
// Runs the worker: on the runtime's blocking pool in the host.
using Spawner = std::function<void(std::function<void()>)>;

struct PipelineDeps {
  CaptureOpener open_capture;  // default: ALSA
  Spawner spawn;               // default: a thread of its own
  std::shared_ptr<const Clock> clock;
  VadFactory make_vad;
};

struct WorkerContext {
  WorkerSettings settings;
  SharedWhisper whisper;
  std::optional<std::filesystem::path> silero_path;
  EventSink emit;
  std::shared_ptr<const Clock> clock;
  VadFactory make_vad;
};

// The worker of one run.
void drain_loop(SampleConsumer consumer, std::uint32_t device_rate, WorkerContext context,
                StopChannel::Receiver stop);

// One recognition pass over the buffer and its "partial" or "final" event.
void run_inference(const RollingBuffer& buffer, const std::string& segment_id,
                   std::chrono::steady_clock::time_point segment_started, const std::string& language,
                   std::uint32_t threads, const SharedWhisper& whisper, const EventSink& emit, bool final,
                   const Clock& clock);

class Pipeline {
 public:
  // Loads the model (its error text is returned unchanged).
  static Result<std::shared_ptr<Pipeline>> create(const std::string& model_path,
                                                  std::optional<std::filesystem::path> silero_path,
                                                  WhisperConfigDto config, EventSink emit, PipelineDeps deps = {});
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  Result<void> start();
  // Sends the stop message, releases the capture and hands back the worker
  // for the caller to wait on; the state becomes Ready.
  std::optional<std::future<void>> stop();
  // What discarding does: stop message, capture released, worker not awaited.
  void discard();

  PipelineState state() const { return state_; }
  const WhisperConfigDto& config() const { return config_; }

 private:
  Pipeline() = default;
  std::optional<StopChannel::Sender> stop_sender_;
  EventSink emit_;
  WhisperConfigDto config_;
  std::optional<std::filesystem::path> silero_path_;
  SharedWhisper whisper_;
  std::unique_ptr<AudioCapture> capture_;
  std::optional<std::future<void>> worker_;
  PipelineState state_ = PipelineState::Ready;
  PipelineDeps deps_;
};

// A random (version 4) UUID, lower-case and hyphenated.
std::string new_segment_id();

}  // namespace songloft::transcription
