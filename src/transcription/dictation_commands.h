#pragma once
// The four dictation commands the user interface drives: initialise (load a
// model, build the pipeline), start and stop a capture run, dispose. They
// keep the one live pipeline in the host's TranscriptionState, whose mutex
// serialises them; model loading and the wait for the last final happen
// outside it.
#include <cstdint>
#include <functional>

#include "platform/app_paths.h"
#include "platform/result.h"
#include "transcription/pipeline.h"
#include "app/transcription_state.h"
#include "app/wire.h"

namespace songloft::transcription {

struct DictationHost {
  const AppPaths& paths;
  TranscriptionState& state;
  EventSink emit;                               // "transcription-event"
  EnvLookup env = process_env;                  // SONGLOFT_DISABLE_SILERO
  std::function<Result<void>()> processor_gate{};  // default: the real processor check
  PipelineDeps deps{};                          // how pipelines capture and spawn
};

// Bounds of the settings that size buffers: one second of device audio per
// chunk, two minutes of rolling buffer (a run ends an utterance at 30 s
// anyway), ten seconds of pre-roll.
inline constexpr std::uint32_t max_chunk_ms = 1000;
inline constexpr std::uint32_t min_rolling_buffer_ms = 1000;
inline constexpr std::uint32_t max_rolling_buffer_ms = 120'000;
inline constexpr std::uint32_t max_pre_roll_ms = 10'000;

// The configuration's sizes are within those bounds, or the error text.
Result<void> check_dictation_config(const WhisperConfigDto& config);

Result<void> whisper_initialize(DictationHost& host, WhisperConfigDto config);
Result<void> whisper_start(DictationHost& host);
Result<void> whisper_stop(DictationHost& host);
Result<void> whisper_dispose(DictationHost& host);

}  // namespace songloft::transcription
