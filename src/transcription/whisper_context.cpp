/*
 * Loads a whisper.cpp model and turns audio samples into trimmed, timed text segments, reporting
 * failures as error values. The model is loaded without a state because each transcription creates
 * its own, so no decoding state passes from one recognition to the next. An optional prompt is
 * cleaned once and then used for every pass.
 */
#include "transcription/whisper_context.h"

#include <whisper.h>

#include <algorithm>
#include <cctype>

#include "transcription/silero_vad.h"
#include "platform/utf8_text.h"
#include "speech/whisper_log.h"

namespace songloft::transcription {

namespace {

// The cast matters for UTF-8 text: where char is signed, bytes above 127 are negative, and passing
// those to isspace is undefined.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

struct StateFree {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

}  // namespace

// The prompt later reaches the engine as a C string, which would end at the first NUL, so NULs are
// removed. An empty or all-blank prompt becomes no prompt; other text keeps its surrounding
// spaces.
std::optional<std::string> clean_initial_prompt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s = *text;
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  if (std::all_of(s.begin(), s.end(), is_space)) return std::nullopt;
  return s;
}

Result<WhisperContext> WhisperContext::from_file(const std::string& model_path) {
  if (!is_valid_utf8(model_path)) return err("Model path contains invalid UTF-8");
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  route_whisper_log();
  take_engine_error();
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(model_path.c_str(), params);
  if (ctx == nullptr) {
    std::string why = take_engine_error();
    if (why.empty()) why = "the file could not be loaded as a whisper model";
    return err("Failed to load whisper model '" + model_path + "': " + why);
  }
  // The shared_ptr calls whisper_free when its last owner goes.
  return WhisperContext(std::shared_ptr<whisper_context>(ctx, whisper_free));
}

// Callable only on an rvalue: the context is moved through, so the source object must not be used
// afterwards.
WhisperContext WhisperContext::with_initial_prompt(const std::optional<std::string>& text) && {
  initial_prompt_ = clean_initial_prompt(text);
  return std::move(*this);
}

Result<std::vector<TranscriptionSegment>> WhisperContext::transcribe(std::span<const float> samples,
                                                                      const std::string& language,
                                                                      std::uint32_t threads) const {
  // Freed on every return path below, including the error returns.
  std::unique_ptr<whisper_state, StateFree> state(whisper_init_state(ctx_.get()));
  if (!state) {
    std::string why = take_engine_error();
    return err("Failed to create whisper state: " + (why.empty() ? std::string("out of memory") : why));
  }

  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.strategy = WHISPER_SAMPLING_GREEDY;
  p.greedy.best_of = 1;
  p.n_threads = static_cast<int>(threads);
  // The engine gets bare pointers to the language and the prompt; both strings outlive the call
  // that reads them.
  p.language = language.c_str();
  p.translate = false;
  p.no_context = true;
  p.single_segment = true;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.temperature = 0.0f;
  if (initial_prompt_) p.initial_prompt = initial_prompt_->c_str();

  // The engine is C++ inside: a prompt it cannot tokenise, or a failed
  // allocation, arrives as an exception. It stops here as an error value.
  int rc = 0;
  try {
    rc = whisper_full_with_state(ctx_.get(), state.get(), p, samples.data(), static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    return err(std::string("whisper_full failed: ") + e.what());
  }
  if (rc != 0) {
    std::string why = take_engine_error();
    return err("whisper_full failed: " + (why.empty() ? "error code " + std::to_string(rc) : why));
  }

  const int n = whisper_full_n_segments_from_state(state.get());
  std::vector<TranscriptionSegment> out;
  // Clamped because a negative count would turn into an enormous size when cast.
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
    // One missing or malformed segment fails the whole pass; the segments gathered before it are
    // not returned.
    if (text == nullptr) return err("Missing segment " + std::to_string(i));
    if (!is_valid_utf8(text)) {
      return err("seg.to_str() for segment " + std::to_string(i) + ": invalid utf-8 sequence");
    }
    TranscriptionSegment seg;
    seg.text = trim(text);
    seg.start_ms = whisper_time_to_ms(whisper_full_get_segment_t0_from_state(state.get(), i));
    seg.end_ms = whisper_time_to_ms(whisper_full_get_segment_t1_from_state(state.get(), i));
    // A constant for each segment, not derived from the engine's token probabilities.
    seg.confidence = 0.9;
    out.push_back(std::move(seg));
  }
  return out;
}

}  // namespace songloft::transcription
