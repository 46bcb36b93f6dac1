#pragma once
// Records exchanged with the user interface: command arguments, command
// results and event payloads. Keys are written in a fixed order
// (nlohmann::ordered_json) so the interface and the tests see one stable form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace songloft {

using Json = nlohmann::ordered_json;

// A single-precision value as a JSON number that prints as the float's own
// shortest decimal ("0.55"), not as the widened double ("0.550000011920929").
double float_for_json(float value);

// Host defaults for fields the interface leaves out or sends as null.
namespace defaults {
inline constexpr std::string_view model_size = "small";
inline constexpr std::string_view language = "en";
inline constexpr std::uint32_t chunk_ms = 30;
inline constexpr std::uint32_t rolling_buffer_ms = 30000;
inline constexpr std::uint32_t partial_emit_interval_ms = 1500;
inline constexpr std::uint32_t silence_threshold_ms = 2500;
inline constexpr std::uint32_t threads = 4;
inline constexpr bool debug_overlay = false;

inline constexpr float silero_enter_threshold = 0.55f;
inline constexpr float silero_exit_threshold = 0.35f;
inline constexpr std::uint32_t silero_min_speech_ms = 100;
inline constexpr std::uint32_t silero_min_silence_ms = 700;
inline constexpr std::uint32_t silero_pre_roll_ms = 400;
inline constexpr std::uint32_t silero_post_roll_ms = 210;  // 7 frames of 30 ms
inline constexpr std::uint32_t silero_max_speech_ms = 15000;
}  // namespace defaults

// Tuning of the neural voice-activity detector. Unset fields take the
// defaults above.
struct SileroTuningDto {
  std::optional<float> enter_threshold;
  std::optional<float> exit_threshold;
  std::optional<std::uint32_t> min_speech_ms;
  std::optional<std::uint32_t> min_silence_ms;
  std::optional<std::uint32_t> pre_roll_ms;
  std::optional<std::uint32_t> post_roll_ms;
  std::optional<std::uint32_t> max_speech_ms;
  std::optional<std::uint32_t> partial_ms;  // read by the interface only

  float enter_threshold_or_default() const { return enter_threshold.value_or(defaults::silero_enter_threshold); }
  float exit_threshold_or_default() const { return exit_threshold.value_or(defaults::silero_exit_threshold); }
  std::uint32_t min_speech_ms_or_default() const { return min_speech_ms.value_or(defaults::silero_min_speech_ms); }
  std::uint32_t min_silence_ms_or_default() const {
    return min_silence_ms.value_or(defaults::silero_min_silence_ms);
  }
  std::uint32_t pre_roll_ms_or_default() const { return pre_roll_ms.value_or(defaults::silero_pre_roll_ms); }
  std::uint32_t post_roll_ms_or_default() const { return post_roll_ms.value_or(defaults::silero_post_roll_ms); }
  std::uint32_t max_speech_ms_or_default() const { return max_speech_ms.value_or(defaults::silero_max_speech_ms); }
};

// Dictation configuration sent with whisper_initialize.
struct WhisperConfigDto {
  std::optional<std::string> model_size;
  std::optional<std::string> language;
  std::optional<bool> vad_enabled;  // accepted, unused by the host
  std::optional<std::uint32_t> chunk_ms;
  std::optional<std::uint32_t> rolling_buffer_ms;
  std::optional<std::uint32_t> partial_emit_interval_ms;
  std::optional<std::uint32_t> silence_threshold_ms;
  std::optional<std::uint32_t> threads;
  std::optional<std::uint32_t> max_tokens;  // accepted, unused by the host
  std::optional<std::string> model_path;
  std::optional<std::string> device_id;  // unset: the system default device
  std::optional<std::string> vad_engine;
  std::optional<SileroTuningDto> silero;
  std::optional<std::string> silero_model_path;
  std::optional<bool> debug_overlay;
  std::optional<std::string> initial_prompt;

  std::string model_size_or_default() const { return model_size.value_or(std::string(defaults::model_size)); }
  std::string language_or_default() const { return language.value_or(std::string(defaults::language)); }
  std::uint32_t chunk_ms_or_default() const { return chunk_ms.value_or(defaults::chunk_ms); }
  std::uint32_t rolling_buffer_ms_or_default() const {
    return rolling_buffer_ms.value_or(defaults::rolling_buffer_ms);
  }
  std::uint32_t partial_emit_interval_ms_or_default() const {
    return partial_emit_interval_ms.value_or(defaults::partial_emit_interval_ms);
  }
  std::uint32_t silence_threshold_ms_or_default() const {
    return silence_threshold_ms.value_or(defaults::silence_threshold_ms);
  }
  std::uint32_t threads_or_default() const { return threads.value_or(defaults::threads); }
  bool debug_overlay_or_default() const { return debug_overlay.value_or(defaults::debug_overlay); }
  // Only the exact text "silero" selects the neural detector.
  bool uses_silero() const { return vad_engine && *vad_engine == "silero"; }
  SileroTuningDto silero_or_default() const { return silero.value_or(SileroTuningDto{}); }
};

// Decoders. `path` names the value in error texts, e.g.
// "config.chunkMs: expected an unsigned 32-bit integer, got -1".
// Absent and null fields stay unset; unknown keys are ignored.
Result<WhisperConfigDto> whisper_config_from_json(const Json& j, std::string_view path = "config");
Result<SileroTuningDto> silero_tuning_from_json(const Json& j, std::string_view path = "silero");

struct SegmentDto {
  std::string text;
  double start_time = 0;  // seconds from the start of the recognised audio
  double end_time = 0;
  double confidence = 0;
};

// Payload of "transcription-event". Times are milliseconds since the Unix
// epoch; processing_ms is a duration.
struct TranscriptionEventDto {
  struct StateChange {
    std::string state;
  };
  struct VadEvent {
    std::string event_type;
    std::uint64_t timestamp = 0;
    float confidence = 0;
    std::string vad_engine;
  };
  struct SileroDiagnostic {
    float p_speech = 0;
    std::string state;
    std::string vad_engine;
    std::uint64_t timestamp = 0;
  };
  struct Partial {
    std::string text;
    std::string segment_id;
    std::uint64_t audio_start_ms = 0;
    std::uint64_t audio_end_ms = 0;
  };
  struct Final {
    std::string text;
    std::vector<SegmentDto> segments;
    double confidence = 0;
    std::uint64_t audio_start_ms = 0;
    std::uint64_t audio_end_ms = 0;
    std::uint64_t processing_ms = 0;
  };
  struct Error {
    std::string code;
    std::string message;
    bool recoverable = false;
  };
  using Variant = std::variant<StateChange, VadEvent, SileroDiagnostic, Partial, Final, Error>;

  Variant event;

  // "stateChange", "vadEvent", "sileroDiagnostic", "partial", "final", "error".
  std::string_view kind() const;
};

struct AudioDeviceInfo {
  std::string id;  // equal to the name
  std::string name;
  bool is_default = false;
};

struct ModelInfo {
  std::string name;
  std::uint64_t size_bytes = 0;
  std::string path;
};

// Payload of "download-progress".
struct DownloadProgress {
  std::string model;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;  // null while the size is unknown
};

struct SegmentInfo {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

struct NativeTranscriptionResult {
  std::string text;
  std::vector<SegmentInfo> segments;
};

struct HardwareInfo {
  std::uint64_t cpu_cores = 0;
  bool gpu_available = false;
  std::string gpu_backend;
};

// Encoders, found by nlohmann through argument-dependent lookup, so
// `Json j = record;` works, also inside vectors.
void to_json(Json& j, const SileroTuningDto& v);
void to_json(Json& j, const WhisperConfigDto& v);
void to_json(Json& j, const SegmentDto& v);
void to_json(Json& j, const TranscriptionEventDto& v);
void to_json(Json& j, const AudioDeviceInfo& v);
void to_json(Json& j, const ModelInfo& v);
void to_json(Json& j, const DownloadProgress& v);
void to_json(Json& j, const SegmentInfo& v);
void to_json(Json& j, const NativeTranscriptionResult& v);
void to_json(Json& j, const HardwareInfo& v);

}  // namespace songloft
