#pragma once
// The small host commands and the model-file resolution used by
// whisper_initialize.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/audio_devices.h"
#include "platform/result.h"
#include "app/wire.h"

namespace songloft {

// Name of the neural voice-activity model, looked up beside the speech
// models and in the installed resources.
inline constexpr const char* silero_model_file_name = "ggml-silero-v5.1.2.bin";

// "{os}-{arch}" of this build, e.g. "linux-x86_64".
std::string client_platform();

// Input devices with the default one marked.
Result<std::vector<AudioDeviceInfo>> list_audio_devices(AudioDeviceSource& source);
Result<std::vector<AudioDeviceInfo>> list_audio_devices();

// The first candidate that exists on disk.
std::optional<std::filesystem::path> first_existing(const std::vector<std::filesystem::path>& candidates);

// Speech model file for a dictation configuration: an explicit modelPath,
// else "ggml-{size}.bin" or its English-only/multilingual counterpart in the
// per-user models directory. The error texts tell the user what to do.
Result<std::filesystem::path> resolve_model_path(const AppPaths& app, const WhisperConfigDto& config);

// Neural voice-activity model: the configured path, the per-user models
// directory, then the installed resources; none when no candidate exists.
std::optional<std::filesystem::path> resolve_silero_model_path(const AppPaths& app, const WhisperConfigDto& config);

}  // namespace songloft
