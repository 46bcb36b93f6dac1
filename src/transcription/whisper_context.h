#pragma once
// A loaded speech model for realtime dictation. The model is loaded once;
// every recognition gets its own decoding state, so nothing carries over
// from one call to the next.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

struct whisper_context;

namespace songloft::transcription {

struct TranscriptionSegment {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  double confidence = 0.9;
};

// Prompt handling, apart so it can be checked without a model: NULs removed,
// blank text means no prompt.
std::optional<std::string> clean_initial_prompt(const std::optional<std::string>& text);

// whisper.cpp reports segment times in units of 10 ms.
inline std::int64_t whisper_time_to_ms(std::int64_t t) { return t * 10; }

class WhisperContext {
 public:
  static Result<WhisperContext> from_file(const std::string& model_path);

  WhisperContext with_initial_prompt(const std::optional<std::string>& text) &&;

  Result<std::vector<TranscriptionSegment>> transcribe(std::span<const float> samples, const std::string& language,
                                                       std::uint32_t threads) const;

  const std::optional<std::string>& initial_prompt() const { return initial_prompt_; }

 private:
  explicit WhisperContext(std::shared_ptr<whisper_context> ctx) : ctx_(std::move(ctx)) {}
  std::shared_ptr<whisper_context> ctx_;
  std::optional<std::string> initial_prompt_;
};

}  // namespace songloft::transcription
