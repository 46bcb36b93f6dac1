/*
 * Translates between JSON and the records exchanged with the user interface. A decoder checks that
 * it has an object, then passes each known key through a FieldReader, which tests type and range
 * and remembers the first error under its dotted path; the decoder returns either that error or
 * the filled record. The to_json overloads do the reverse, building objects in a fixed key order
 * with unset optionals as null, and they call one another for nested records. Single-precision
 * values go out through float_for_json.
 */
#include "app/wire.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace songloft {

// For 0.55f, to_chars writes "0.55" and from_chars reads that back as the double 0.55, where plain
// widening would give 0.550000011920929.
double float_for_json(float value) {
  if (!std::isfinite(value)) return value;  // written as null either way
  // The shortest text that reads back as this float, read as a double, is
  // the double nlohmann prints with that same short text.
  char buf[32];
  // The argument must stay a float: as a double it would print the long widened digits. No
  // terminating zero is written, so written.ptr marks the end, and 32 bytes hold the shortest form
  // of any finite float.
  auto written = std::to_chars(buf, buf + sizeof buf, value);
  double out = value;
  std::from_chars(buf, written.ptr, out);
  return out;
}

namespace {

// Numbers are quoted by value, because a range error makes no sense without it. Other kinds are
// only named, which keeps long strings and nested objects out of error texts.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.dump();
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

// Reads optional fields of one object, keeping the first error.
class FieldReader {
 public:
  // The object is held by reference and the path as a view, so both must outlive the reader.
  FieldReader(const Json& obj, std::string_view path) : obj_(obj), path_(path) {}

  void u32(const char* key, std::optional<std::uint32_t>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    // nlohmann keeps unsigned and signed integers as separate types, and is_number_integer is true
    // for both, so each gets its own branch and is compared in its own type. 4294967295 passes;
    // 4294967296, -1 and 3.0 are refused.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(v->get<std::uint64_t>());
    } else if (v->is_number_integer() && !v->is_number_unsigned() && v->get<std::int64_t>() >= 0 &&
               v->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(v->get<std::int64_t>());
    } else {
      fail(key, "expected an unsigned 32-bit integer, got " + describe(*v));
    }
  }

  void f32(const char* key, std::optional<float>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_number()) return fail(key, "expected a number, got " + describe(*v));
    // The check follows the narrowing because a finite double may not fit: 1e39 becomes infinite
    // and is refused, while 1e-50 becomes 0 and passes.
    const float f = static_cast<float>(v->get<double>());
    if (!std::isfinite(f)) return fail(key, "expected a 32-bit float, got " + describe(*v));
    out = f;
  }

  void str(const char* key, std::optional<std::string>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_string()) return fail(key, "expected a string, got " + describe(*v));
    out = v->get<std::string>();
  }

  void boolean(const char* key, std::optional<bool>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_boolean()) return fail(key, "expected a boolean, got " + describe(*v));
    out = v->get<bool>();
  }

  void silero(const char* key, std::optional<SileroTuningDto>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    // The nested decoder gets the full path, so a bad threshold is reported as
    // "config.silero.enterThreshold: ...". Its error is therefore stored as it is, since fail
    // would add the path a second time.
    auto decoded = silero_tuning_from_json(*v, field_path(key));
    if (!decoded) {
      if (!error_) error_ = decoded.error();
      return;
    }
    out = std::move(decoded).value();
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Absent and null both mean "not set". After the first error nothing
  // more is read, so the text names the first bad field.
  const Json* find(const char* key) const {
    if (error_) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string field_path(const char* key) const { return std::string(path_) + "." + key; }

  // Overwrites without checking: find returns null once an error is set, so no reader method gets
  // here a second time.
  void fail(const char* key, const std::string& what) { error_ = field_path(key) + ": " + what; }

  const Json& obj_;
  std::string_view path_;
  std::optional<std::string> error_;
};

// Null is named here because describe has no case for it. Fields never need one, as a null field
// counts as not set.
std::string not_an_object(std::string_view path, const Json& j) {
  return std::string(path) + ": expected an object, got " + (j.is_null() ? std::string("null") : describe(j));
}

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Overload resolution prefers this non-template to the template above for optional floats, which
// is what gives the thresholds their short decimals.
Json or_null(const std::optional<float>& v) { return v ? Json(float_for_json(*v)) : Json(nullptr); }

}  // namespace

Result<SileroTuningDto> silero_tuning_from_json(const Json& j, std::string_view path) {
  // Without this check an array or a string would decode as a record with nothing set, because
  // find on a non-object returns end().
  if (!j.is_object()) return err(not_an_object(path, j));
  SileroTuningDto out;
  FieldReader r(j, path);
  // The order of these calls decides which error is reported: if enterThreshold and minSpeechMs
  // are both bad, only enterThreshold is named.
  r.f32("enterThreshold", out.enter_threshold);
  r.f32("exitThreshold", out.exit_threshold);
  r.u32("minSpeechMs", out.min_speech_ms);
  r.u32("minSilenceMs", out.min_silence_ms);
  r.u32("preRollMs", out.pre_roll_ms);
  r.u32("postRollMs", out.post_roll_ms);
  r.u32("maxSpeechMs", out.max_speech_ms);
  r.u32("partialMs", out.partial_ms);
  if (r.error()) return err(*r.error());
  return out;
}

// Only types and number ranges are checked, and no defaults are filled in. A threads value of 0
// passes, and unset fields stay unset until an _or_default getter is asked.
Result<WhisperConfigDto> whisper_config_from_json(const Json& j, std::string_view path) {
  if (!j.is_object()) return err(not_an_object(path, j));
  WhisperConfigDto out;
  FieldReader r(j, path);
  r.str("modelSize", out.model_size);
  r.str("language", out.language);
  r.boolean("vadEnabled", out.vad_enabled);
  r.u32("chunkMs", out.chunk_ms);
  r.u32("rollingBufferMs", out.rolling_buffer_ms);
  r.u32("partialEmitIntervalMs", out.partial_emit_interval_ms);
  r.u32("silenceThresholdMs", out.silence_threshold_ms);
  r.u32("threads", out.threads);
  r.u32("maxTokens", out.max_tokens);
  r.str("modelPath", out.model_path);
  r.str("deviceId", out.device_id);
  r.str("vadEngine", out.vad_engine);
  r.silero("silero", out.silero);
  r.str("sileroModelPath", out.silero_model_path);
  r.boolean("debugOverlay", out.debug_overlay);
  r.str("initialPrompt", out.initial_prompt);
  if (r.error()) return err(*r.error());
  return out;
}

std::string_view TranscriptionEventDto::kind() const {
  // There is no catch-all overload, so a new event type fails to compile until it is given a name
  // here. The views refer to string literals and stay valid after the event is gone.
  struct Kind {
    std::string_view operator()(const StateChange&) const { return "stateChange"; }
    std::string_view operator()(const VadEvent&) const { return "vadEvent"; }
    std::string_view operator()(const SileroDiagnostic&) const { return "sileroDiagnostic"; }
    std::string_view operator()(const Partial&) const { return "partial"; }
    std::string_view operator()(const Final&) const { return "final"; }
    std::string_view operator()(const Error&) const { return "error"; }
  };
  return std::visit(Kind{}, event);
}

// Unset fields are written as null rather than as their default, so decoding the output leaves the
// same fields unset.
void to_json(Json& j, const SileroTuningDto& v) {
  j = Json::object();
  j["enterThreshold"] = or_null(v.enter_threshold);
  j["exitThreshold"] = or_null(v.exit_threshold);
  j["minSpeechMs"] = or_null(v.min_speech_ms);
  j["minSilenceMs"] = or_null(v.min_silence_ms);
  j["preRollMs"] = or_null(v.pre_roll_ms);
  j["postRollMs"] = or_null(v.post_roll_ms);
  j["maxSpeechMs"] = or_null(v.max_speech_ms);
  j["partialMs"] = or_null(v.partial_ms);
}

void to_json(Json& j, const WhisperConfigDto& v) {
  j = Json::object();
  j["modelSize"] = or_null(v.model_size);
  j["language"] = or_null(v.language);
  j["vadEnabled"] = or_null(v.vad_enabled);
  j["chunkMs"] = or_null(v.chunk_ms);
  j["rollingBufferMs"] = or_null(v.rolling_buffer_ms);
  j["partialEmitIntervalMs"] = or_null(v.partial_emit_interval_ms);
  j["silenceThresholdMs"] = or_null(v.silence_threshold_ms);
  j["threads"] = or_null(v.threads);
  j["maxTokens"] = or_null(v.max_tokens);
  j["modelPath"] = or_null(v.model_path);
  j["deviceId"] = or_null(v.device_id);
  j["vadEngine"] = or_null(v.vad_engine);
  // A set value becomes a nested object through the SileroTuningDto encoder.
  j["silero"] = or_null(v.silero);
  j["sileroModelPath"] = or_null(v.silero_model_path);
  j["debugOverlay"] = or_null(v.debug_overlay);
  j["initialPrompt"] = or_null(v.initial_prompt);
}

// The numbers are already doubles, so they need no float_for_json.
void to_json(Json& j, const SegmentDto& v) {
  j = Json::object();
  j["text"] = v.text;
  j["startTime"] = v.start_time;
  j["endTime"] = v.end_time;
  j["confidence"] = v.confidence;
}

void to_json(Json& j, const TranscriptionEventDto& v) {
  using E = TranscriptionEventDto;
  j = Json::object();
  j["kind"] = v.kind();
  // Each alternative has different members, so the branch is chosen at compile time; a run-time if
  // would not compile.
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::StateChange>) {
          j["state"] = e.state;
        } else if constexpr (std::is_same_v<T, E::VadEvent>) {
          j["event_type"] = e.event_type;
          j["timestamp"] = e.timestamp;
          j["confidence"] = float_for_json(e.confidence);
          j["vad_engine"] = e.vad_engine;
        } else if constexpr (std::is_same_v<T, E::SileroDiagnostic>) {
          j["p_speech"] = float_for_json(e.p_speech);
          j["state"] = e.state;
          j["vad_engine"] = e.vad_engine;
          j["timestamp"] = e.timestamp;
        } else if constexpr (std::is_same_v<T, E::Partial>) {
          j["text"] = e.text;
          j["segment_id"] = e.segment_id;
          j["audio_start_ms"] = e.audio_start_ms;
          j["audio_end_ms"] = e.audio_end_ms;
        } else if constexpr (std::is_same_v<T, E::Final>) {
          j["text"] = e.text;
          // Each segment goes through the SegmentDto encoder, so its keys are startTime and
          // endTime although the event's own keys use underscores. No segments gives an empty
          // array.
          j["segments"] = e.segments;
          j["confidence"] = e.confidence;
          j["audio_start_ms"] = e.audio_start_ms;
          j["audio_end_ms"] = e.audio_end_ms;
          j["processing_ms"] = e.processing_ms;
        } else {
          // Stops a newly added alternative from falling into this branch and being written as an
          // error.
          static_assert(std::is_same_v<T, E::Error>);
          j["code"] = e.code;
          j["message"] = e.message;
          j["recoverable"] = e.recoverable;
        }
      },
      v.event);
}

void to_json(Json& j, const AudioDeviceInfo& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["isDefault"] = v.is_default;
}

void to_json(Json& j, const ModelInfo& v) {
  j = Json::object();
  j["name"] = v.name;
  j["size_bytes"] = v.size_bytes;
  j["path"] = v.path;
}

void to_json(Json& j, const DownloadProgress& v) {
  j = Json::object();
  j["model"] = v.model;
  j["downloaded"] = v.downloaded;
  // Null keeps an unknown size distinct from a known size of 0.
  j["total"] = or_null(v.total);
}

// Integer milliseconds under underscore keys, unlike SegmentDto with its seconds, so the two
// segment forms are not interchangeable.
void to_json(Json& j, const SegmentInfo& v) {
  j = Json::object();
  j["text"] = v.text;
  j["start_ms"] = v.start_ms;
  j["end_ms"] = v.end_ms;
}

void to_json(Json& j, const NativeTranscriptionResult& v) {
  j = Json::object();
  j["text"] = v.text;
  // One segment "hi" from 0 to 400 gives [{"text":"hi","start_ms":0,"end_ms":400}].
  j["segments"] = v.segments;
}

void to_json(Json& j, const HardwareInfo& v) {
  j = Json::object();
  j["cpuCores"] = v.cpu_cores;
  j["gpuAvailable"] = v.gpu_available;
  j["gpuBackend"] = v.gpu_backend;
}

}  // namespace songloft
