#pragma once
// Batch transcription of one finished recording: the page hands over the WAV
// bytes (save_audio_temp), then asks for text with a model file name
// (transcribe_audio_local). Each call loads its own model and frees it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/blocking.h"
#include "platform/cpu.h"
#include "platform/result.h"
#include "app/wire.h"

namespace songloft {

// Clips quieter than this (root mean square) are not transcribed: on silence
// the engine invents words. Single precision, so a clip of constant 0.01f
// sits exactly on the threshold and is transcribed.
inline constexpr float silence_rms_threshold = 0.01f;

// "{TMPDIR or /tmp}/whisper-{sub-second ns in hex}-{pid}.wav".
std::filesystem::path temp_audio_path();

// Writes the bytes unchecked; the result is the file's path as text.
// Errors: "Cannot create temp file: {error}", "Write error: {error}".
Result<std::string> save_audio_temp(std::span<const std::uint8_t> audio_bytes);

struct TranscribeRequest {
  std::string audio_path;
  std::string model_name;  // a file name in the models directory
  std::optional<std::string> language;  // null means "auto"
  std::optional<std::string> initial_prompt;
};

// The whole command: processor gate, model look-up, decoding and inference
// on the blocking pool; the audio file is deleted only after success.
Result<NativeTranscriptionResult> transcribe_audio_local(const AppPaths& app, const BlockingPool& pool,
                                                         const TranscribeRequest& request,
                                                         const CpuFeatures& cpu = detect_cpu_features());

// One inference over all samples (16 kHz mono), blocking.
Result<NativeTranscriptionResult> transcribe_samples(const std::string& model_path, const std::vector<float>& samples,
                                                     const std::string& language,
                                                     const std::optional<std::string>& initial_prompt);

// Root mean square of the clip; 0 for an empty one.
float clip_rms(const std::vector<float>& samples);

}  // namespace songloft
