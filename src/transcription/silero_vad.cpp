/*
 * Regroups incoming audio into 512-sample windows, has whisper.cpp score each for speech and feeds
 * the probabilities to a hysteresis that decides when an utterance starts and ends. Leftover
 * samples, the model's recurrent state and the hysteresis all belong to one audio stream, so a
 * reset clears them together. Engine log lines are filtered here too, and the last error line is
 * kept per thread so that a failed load can say why.
 */
#include "transcription/silero_vad.h"

#include <whisper.h>

#include <algorithm>
#include <mutex>

#include "platform/logging.h"
#include "platform/utf8_text.h"
#include "speech/whisper_log.h"

namespace songloft::transcription {

namespace {

constexpr const char* log_target = "songloft_pro::transcription::silero_vad";

// Rounds up to whole 32 ms windows, with a minimum of one: 100 ms gives 131 / 32 = 4, 700 ms gives
// 731 / 32 = 22, and 0 ms gives 1. The sum is 64-bit so that a huge setting cannot wrap.
std::uint32_t windows_for(std::uint32_t ms) {
  const std::uint64_t w = (std::uint64_t{ms} + SileroStateMachine::window_ms - 1) / SileroStateMachine::window_ms;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, w));
}

// Owns the context it is given and frees it on destruction, so the creator must not free it as
// well.
class WhisperWindowModel final : public WindowModel {
 public:
  // A new context's recurrent state is whatever its buffer held: clear it.
  explicit WhisperWindowModel(whisper_vad_context* ctx) : ctx_(ctx) { whisper_vad_reset_state(ctx_); }
  ~WhisperWindowModel() override { whisper_vad_free(ctx_); }

  // The model is recurrent: what it heard in earlier windows is what lets it
  // tell the first syllable of a word from a click. The engine's plain
  // detect call clears that memory on every call, which on a live stream of
  // one-window calls left it deciding each 32 ms alone, late and unsure at
  // the start of speech; the state is kept until the detector is reset.
  Result<float> speech_probability(const float* window, int n) override {
    if (!whisper_vad_detect_speech_no_reset(ctx_, window, n)) return err("whisper_vad_detect_speech returned false");
    const int count = whisper_vad_n_probs(ctx_);
    const float* probs = whisper_vad_probs(ctx_);
    // No result counts as silence, not as an error, so the state machine still advances by one
    // window.
    if (count <= 0 || probs == nullptr) return 0.0f;
    return probs[count - 1];
  }

  void reset() override { whisper_vad_reset_state(ctx_); }

 private:
  whisper_vad_context* ctx_;
};

// Lines that reach quiet_log_trampoline directly (not through the shared
// route) are remembered here; the route remembers its own.
thread_local std::string last_engine_error;

// Adapts the trampoline to the two-argument callback that filter_whisper_log is given.
void quiet_line(int level, const char* line) { quiet_log_trampoline(level, line, nullptr); }

}  // namespace

const char* label(SileroState state) {
  switch (state) {
    case SileroState::Idle: return "idle";
    case SileroState::SpeakingMaybe: return "speaking_maybe";
    case SileroState::Speaking: return "speaking";
    case SileroState::TrailingSilence: return "trailing_silence";
  }
  return "idle";
}

SileroStateMachine::SileroStateMachine(const SileroSettings& s)
    : enter_(s.enter_threshold),
      exit_(s.exit_threshold),
      min_speech_windows_(windows_for(s.min_speech_ms)),
      min_silence_windows_(windows_for(s.min_silence_ms)) {}

// Advances by one window. Starting needs enter_, continuing only exit_: at 0.55 and 0.35, a window
// of 0.4 keeps speech going but cannot begin it. With a minimum of 4 windows, the first three
// report Silence and the fourth Speech.
VadOutcome SileroStateMachine::step(float p) {
  switch (state_) {
    case SileroState::Idle:
      if (p >= enter_) {
        counter_ = 1;
        // This window alone meets a minimum of one; passing through SpeakingMaybe would demand a
        // second.
        if (min_speech_windows_ == 1) {
          state_ = SileroState::Speaking;
          return VadOutcome::Speech;
        }
        state_ = SileroState::SpeakingMaybe;
      }
      return VadOutcome::Silence;
    case SileroState::SpeakingMaybe:
      if (p < exit_) {
        counter_ = 0;
        state_ = SileroState::Idle;
        return VadOutcome::Silence;
      }
      // A window between the two thresholds also counts towards the minimum; only a drop below
      // exit_ cancels the attempt.
      counter_ += 1;
      if (counter_ >= min_speech_windows_) {
        state_ = SileroState::Speaking;
        return VadOutcome::Speech;
      }
      return VadOutcome::Silence;
    case SileroState::Speaking:
      if (p >= exit_) return VadOutcome::Speech;
      if (min_silence_windows_ == 1) {
        counter_ = 0;
        state_ = SileroState::Idle;
        return VadOutcome::SpeechEnd;
      }
      // This quiet window is the first of the count. The pause still reports Speech until the
      // minimum is reached: with 22 windows, 21 report Speech and the 22nd SpeechEnd.
      counter_ = 1;
      state_ = SileroState::TrailingSilence;
      return VadOutcome::Speech;
    case SileroState::TrailingSilence:
      // One window at or above exit_ cancels the pause, so quiet windows must be consecutive to
      // end the utterance.
      if (p >= exit_) {
        counter_ = 0;
        state_ = SileroState::Speaking;
        return VadOutcome::Speech;
      }
      counter_ += 1;
      if (counter_ >= min_silence_windows_) {
        counter_ = 0;
        state_ = SileroState::Idle;
        return VadOutcome::SpeechEnd;
      }
      return VadOutcome::Speech;
  }
  return VadOutcome::Silence;
}

void SileroStateMachine::reset() {
  state_ = SileroState::Idle;
  counter_ = 0;
}

Result<std::unique_ptr<SileroVad>> SileroVad::create(const std::string& model_path, const SileroSettings& settings) {
  install_quiet_log_hook();
  // Discards an error left by an earlier call on this thread, so that the text read after a failed
  // load belongs to this load.
  take_engine_error();
  whisper_vad_context_params params = whisper_vad_default_context_params();
  params.n_threads = 4;
  params.use_gpu = false;
  params.gpu_device = 0;
  whisper_vad_context* ctx = whisper_vad_init_from_file_with_params(model_path.c_str(), params);
  if (ctx == nullptr) {
    std::string why = take_engine_error();
    if (why.empty()) why = "the file is missing or is not a Silero model";
    return err("Failed to load Silero VAD model '" + model_path + "': " + why);
  }
  return std::make_unique<SileroVad>(std::make_unique<WhisperWindowModel>(ctx), settings);
}

SileroVad::SileroVad(std::unique_ptr<WindowModel> model, const SileroSettings& settings)
    : model_(std::move(model)), settings_(settings), machine_(settings) {
  pending_.reserve(2048);
  window_.reserve(window_samples);
}

// Frames and windows do not line up: after two 480-sample frames one window has been scored and
// 448 samples wait in pending_. A call that completes no window returns last_outcome_, which is
// Silence until a window has been scored.
VadOutcome SileroVad::process(std::span<const float> frame) {
  pending_.insert(pending_.end(), frame.begin(), frame.end());
  cursor_ = 0;
  while (pending_.size() - cursor_ >= window_samples) {
    window_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                   pending_.begin() + static_cast<std::ptrdiff_t>(cursor_ + window_samples));
    cursor_ += window_samples;
    auto p = model_->speech_probability(window_.data(), static_cast<int>(window_.size()));
    if (!p) {
      // The failed window is already consumed and is not retried. The machine is not stepped, so
      // it counts neither as speech nor as silence.
      logger(log_target)->warn("[silero_vad] detect_speech failed; holding state: {}", p.error());
      continue;
    }
    latest_probability_ = *p;
    const VadOutcome outcome = machine_.step(*p);
    last_outcome_ = outcome;
    if (trace_) trace_->push_back({label(machine_.state()), machine_.counter(), *p, outcome});
    // Returning at once keeps a later window in the same call from overwriting the end; unread
    // samples stay in pending_ for the next call.
    if (outcome == VadOutcome::SpeechEnd) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(cursor_));
      cursor_ = 0;
      return VadOutcome::SpeechEnd;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  cursor_ = 0;
  return last_outcome_;
}

void SileroVad::reset() {
  model_->reset();
  pending_.clear();
  cursor_ = 0;
  window_.clear();
  machine_.reset();
  last_outcome_ = VadOutcome::Silence;
  latest_probability_.reset();
}

// Enabling again drops the events recorded so far.
void SileroVad::enable_trace() {
  if (!trace_) trace_.emplace();
  trace_->clear();
}

std::vector<SileroTraceEvent> SileroVad::take_trace() {
  if (!trace_) return {};
  std::vector<SileroTraceEvent> out = std::move(*trace_);
  // The trace stays enabled after being taken; clearing puts the moved-from vector back into a
  // known, empty state.
  trace_->clear();
  return out;
}

void quiet_log_trampoline(int level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_DEBUG || level == GGML_LOG_LEVEL_INFO) return;
  if (text == nullptr) return;
  std::string_view view(text);
  if (!is_valid_utf8(view)) return;
  auto log = logger(log_target);
  while (!view.empty() && (view.back() == '\n' || view.back() == '\r' || view.back() == ' ' || view.back() == '\t')) {
    view.remove_suffix(1);
  }
  // Stored before the log level is checked, so the error text is available even when warnings are
  // switched off.
  if (level == GGML_LOG_LEVEL_ERROR) last_engine_error.assign(view);
  if (log->should_log(spdlog::level::warn)) log->warn("[whisper] {}", view);
}

std::string take_engine_error() {
  // A moved-from string has unspecified contents, hence the explicit clear. This thread's own line
  // takes precedence over the routed one.
  std::string mine = std::move(last_engine_error);
  last_engine_error.clear();
  std::string routed = take_whisper_error("");
  return mine.empty() ? routed : mine;
}

void install_quiet_log_hook() { filter_whisper_log(&quiet_line); }

}  // namespace songloft::transcription
