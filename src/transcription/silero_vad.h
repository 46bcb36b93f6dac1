#pragma once
// The neural voice-activity detector: the Silero model, run by whisper.cpp on
// 512-sample windows, turned into decisions by a four-state hysteresis with
// two thresholds and two minimum durations.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "transcription/vad.h"

struct whisper_vad_context;

namespace songloft::transcription {

struct SileroSettings {
  float enter_threshold = 0.55f;
  float exit_threshold = 0.35f;
  std::uint32_t min_speech_ms = 100;
  std::uint32_t min_silence_ms = 700;
  std::uint32_t max_speech_ms = 15000;  // kept, not acted on
};

enum class SileroState { Idle, SpeakingMaybe, Speaking, TrailingSilence };

const char* label(SileroState state);

// The hysteresis on its own, so every row of its table can be checked
// without the model.
class SileroStateMachine {
 public:
  static constexpr std::uint32_t window_ms = 32;
  explicit SileroStateMachine(const SileroSettings& settings);

  VadOutcome step(float p);
  void reset();

  SileroState state() const { return state_; }
  std::uint64_t counter() const { return counter_; }
  std::uint32_t min_speech_windows() const { return min_speech_windows_; }
  std::uint32_t min_silence_windows() const { return min_silence_windows_; }

 private:
  float enter_;
  float exit_;
  std::uint32_t min_speech_windows_;
  std::uint32_t min_silence_windows_;
  SileroState state_ = SileroState::Idle;
  std::uint64_t counter_ = 0;
};

// Judges one 512-sample window; the probability of speech, or an error text.
class WindowModel {
 public:
  virtual ~WindowModel() = default;
  virtual Result<float> speech_probability(const float* window, int n) = 0;
  // Forgets what earlier windows left in the model's recurrent state.
  virtual void reset() {}
};

class SileroVad final : public Vad {
 public:
  static constexpr std::size_t window_samples = 512;

  static Result<std::unique_ptr<SileroVad>> create(const std::string& model_path, const SileroSettings& settings);
  // With any window model (tests script the probabilities).
  SileroVad(std::unique_ptr<WindowModel> model, const SileroSettings& settings);

  VadOutcome process(std::span<const float> frame) override;
  void reset() override;
  const char* engine_name() const override { return "silero"; }
  std::optional<float> latest_probability() const override { return latest_probability_; }
  const char* state_label() const override { return label(machine_.state()); }
  void enable_trace() override;
  std::vector<SileroTraceEvent> take_trace() override;

  const SileroSettings& settings() const { return settings_; }
  const SileroStateMachine& machine() const { return machine_; }
  std::size_t pending_samples() const { return pending_.size(); }

 private:
  std::unique_ptr<WindowModel> model_;
  SileroSettings settings_;
  SileroStateMachine machine_;
  std::vector<float> pending_;
  std::size_t cursor_ = 0;
  std::vector<float> window_;
  VadOutcome last_outcome_ = VadOutcome::Silence;
  std::optional<float> latest_probability_;
  std::optional<std::vector<SileroTraceEvent>> trace_;
};

// From now on the process's whisper.cpp log goes through quiet_log_trampoline;
// engine errors stay visible to every caller's error text.
void install_quiet_log_hook();
// Drops debug and informational messages and text that is not UTF-8; writes
// the rest as Warn records "[whisper] {text}".
void quiet_log_trampoline(int level, const char* text, void* user_data);
// The last engine error line logged on this thread (then forgotten), or "".
std::string take_engine_error();

}  // namespace songloft::transcription
