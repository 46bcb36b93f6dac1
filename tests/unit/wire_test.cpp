/*
 * Fixes the JSON contract in both directions. Outgoing records are converted to Json and their
 * dumped text is compared character by character. Incoming configurations are parsed, passed to
 * whisper_config_from_json and read back from the result, either as optional fields or through the
 * accessors that fill in defaults. Failed decodes are checked by their full message, which carries
 * the path of the bad field. Single-precision numbers get a test of their own, because widening
 * them to double would change the text that is sent.
 */
#include "app/wire.h"

#include <gtest/gtest.h>

#include <limits>

namespace songloft {
namespace {

using E = TranscriptionEventDto;

// Comparing text instead of parsed values makes key names, key order and number formatting part of
// the contract. Renaming or reordering a key in an encoder fails here even if the JSON means the
// same.
TEST(Wire, RecordsEncodeWithExactKeysAndOrder) {
  struct Case {
    const char* label;
    Json value;
    const char* text;
  };
  // Each event starts with its "kind" tag. An empty segment list is written as [] and an unknown
  // total as null, so both keys stay present. A confidence of 1.0f keeps its decimal point. The
  // largest int64 value must come out digit for digit, which a detour through double would not
  // manage, since double is exact only up to 2^53.
  const Case cases[] = {
      {"stateChange", E{E::StateChange{"ready"}}, R"({"kind":"stateChange","state":"ready"})"},
      {"vadEvent", E{E::VadEvent{"speech_start", 1765862460123, 1.0f, "energy"}},
       R"({"kind":"vadEvent","event_type":"speech_start","timestamp":1765862460123,"confidence":1.0,"vad_engine":"energy"})"},
      {"sileroDiagnostic", E{E::SileroDiagnostic{0.55f, "speaking_maybe", "silero", 1765862460456}},
       R"({"kind":"sileroDiagnostic","p_speech":0.55,"state":"speaking_maybe","vad_engine":"silero","timestamp":1765862460456})"},
      {"partial", E{E::Partial{"hello wor", "0f8fad5b-d9cb-469f-a165-70867728950e", 1765862460000, 1765862461500}},
       R"({"kind":"partial","text":"hello wor","segment_id":"0f8fad5b-d9cb-469f-a165-70867728950e","audio_start_ms":1765862460000,"audio_end_ms":1765862461500})"},
      {"final",
       E{E::Final{"hello world", {SegmentDto{" hello world", 0.0, 1.5, 0.9}}, 0.9, 1765862460000, 1765862461600,
                  412}},
       R"({"kind":"final","text":"hello world","segments":[{"text":" hello world","startTime":0.0,"endTime":1.5,"confidence":0.9}],"confidence":0.9,"audio_start_ms":1765862460000,"audio_end_ms":1765862461600,"processing_ms":412})"},
      {"final without segments", E{E::Final{"", {}, 0.0, 0, 0, 0}},
       R"({"kind":"final","text":"","segments":[],"confidence":0.0,"audio_start_ms":0,"audio_end_ms":0,"processing_ms":0})"},
      {"error", E{E::Error{"inference_failed", "Recognition failed: code -6", true}},
       R"({"kind":"error","code":"inference_failed","message":"Recognition failed: code -6","recoverable":true})"},
      {"AudioDeviceInfo", AudioDeviceInfo{"default", "default", true},
       R"({"id":"default","name":"default","isDefault":true})"},
      {"ModelInfo", ModelInfo{"tiny.en", 77704715, "/home/u/models/ggml-tiny.en.bin"},
       R"({"name":"tiny.en","size_bytes":77704715,"path":"/home/u/models/ggml-tiny.en.bin"})"},
      {"DownloadProgress unknown total", DownloadProgress{"base", 1024, std::nullopt},
       R"({"model":"base","downloaded":1024,"total":null})"},
      {"DownloadProgress known total", DownloadProgress{"base", 1024, 147951465},
       R"({"model":"base","downloaded":1024,"total":147951465})"},
      {"NativeTranscriptionResult", NativeTranscriptionResult{"la la", {SegmentInfo{"la la", 0, 1200}}},
       R"({"text":"la la","segments":[{"text":"la la","start_ms":0,"end_ms":1200}]})"},
      {"SegmentInfo signed", SegmentInfo{"x", -20, std::numeric_limits<std::int64_t>::max()},
       R"({"text":"x","start_ms":-20,"end_ms":9223372036854775807})"},
      {"HardwareInfo", HardwareInfo{2, false, "cpu"}, R"({"cpuCores":2,"gpuAvailable":false,"gpuBackend":"cpu"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.dump(), c.text);
  }
}

TEST(Wire, SinglePrecisionValuesPrintAsTheFloatsTheyAre) {
  // Widening 0.1f to double gives 0.10000000149011612; the interface should
  // see the value the detector meant.
  for (float f : {0.1f, 0.35f, 0.55f, 0.999f, 1e-7f, 123456.79f}) {
    const Json j = float_for_json(f);
    SCOPED_TRACE(j.dump());
    EXPECT_LE(j.dump().size(), 12u);
    // JSON numbers are read back as double, so the text has to be precise enough that narrowing
    // returns the very same float.
    EXPECT_EQ(static_cast<float>(Json::parse(j.dump()).get<double>()), f);
  }
  EXPECT_EQ(Json(float_for_json(0.1f)).dump(), "0.1");
  // JSON has no way to write NaN, so it becomes null and the output stays parseable.
  EXPECT_EQ(Json(float_for_json(std::numeric_limits<float>::quiet_NaN())).dump(), "null");
}

// A field set to null counts as absent, and a key the decoder does not know is ignored instead of
// failing the decode.
TEST(Wire, EmptyOrNullConfigTakesHostDefaults) {
  for (const char* text : {R"({})",
                           R"({"modelSize":null,"language":null,"chunkMs":null,"threads":null,"vadEngine":null,
                               "silero":null,"debugOverlay":null,"unknownKey":5})"}) {
    SCOPED_TRACE(text);
    auto decoded = whisper_config_from_json(Json::parse(text));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const WhisperConfigDto& c = *decoded;
    // Decoding leaves the optional empty and the default appears only in the accessor, so a caller
    // can still tell "not set" from an explicit "small".
    EXPECT_FALSE(c.model_size.has_value());
    EXPECT_EQ(c.model_size_or_default(), "small");
    EXPECT_EQ(c.language_or_default(), "en");
    EXPECT_EQ(c.chunk_ms_or_default(), 30u);
    EXPECT_EQ(c.rolling_buffer_ms_or_default(), 30000u);
    EXPECT_EQ(c.partial_emit_interval_ms_or_default(), 1500u);
    EXPECT_EQ(c.silence_threshold_ms_or_default(), 2500u);
    EXPECT_EQ(c.threads_or_default(), 4u);
    EXPECT_FALSE(c.uses_silero());
    EXPECT_FALSE(c.debug_overlay_or_default());
    // With no silero object given, this still returns a tuning record, whose own accessors then
    // supply the values below.
    const SileroTuningDto s = c.silero_or_default();
    EXPECT_EQ(s.enter_threshold_or_default(), 0.55f);
    EXPECT_EQ(s.exit_threshold_or_default(), 0.35f);
    EXPECT_EQ(s.min_speech_ms_or_default(), 100u);
    EXPECT_EQ(s.min_silence_ms_or_default(), 700u);
    EXPECT_EQ(s.pre_roll_ms_or_default(), 400u);
    EXPECT_EQ(s.post_roll_ms_or_default(), 210u);
    EXPECT_EQ(s.max_speech_ms_or_default(), 15000u);
  }
}

TEST(Wire, FullConfigDecodesEveryField) {
  // Several values sit on an edge: rollingBufferMs is the largest unsigned 32-bit number,
  // silenceThresholdMs is 0, and exitThreshold is written as the integer 1 although the field is a
  // float.
  const auto decoded = whisper_config_from_json(Json::parse(R"({
    "modelSize":"tiny.en","language":"de","vadEnabled":true,"chunkMs":20,"rollingBufferMs":4294967295,
    "partialEmitIntervalMs":800,"silenceThresholdMs":0,"threads":2,"maxTokens":64,"modelPath":"/m/x.bin",
    "deviceId":"hw:CARD=USB","vadEngine":"silero",
    "silero":{"enterThreshold":0.6,"exitThreshold":1,"minSpeechMs":90,"minSilenceMs":500,"preRollMs":300,
              "postRollMs":150,"maxSpeechMs":9000,"partialMs":1200},
    "sileroModelPath":"/m/vad.bin","debugOverlay":true,"initialPrompt":"Verse one"})"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const WhisperConfigDto& c = *decoded;
  EXPECT_EQ(c.model_size, "tiny.en");
  EXPECT_EQ(c.language, "de");
  EXPECT_EQ(c.vad_enabled, true);
  EXPECT_EQ(c.chunk_ms, 20u);
  EXPECT_EQ(c.rolling_buffer_ms, 4294967295u);
  EXPECT_EQ(c.partial_emit_interval_ms, 800u);
  // An explicit 0 is kept as a value and does not fall back to the 2500 that an absent field
  // gives.
  EXPECT_EQ(c.silence_threshold_ms, 0u);
  EXPECT_EQ(c.threads, 2u);
  EXPECT_EQ(c.max_tokens, 64u);
  EXPECT_EQ(c.model_path, "/m/x.bin");
  EXPECT_EQ(c.device_id, "hw:CARD=USB");
  EXPECT_TRUE(c.uses_silero());
  EXPECT_EQ(c.silero_model_path, "/m/vad.bin");
  EXPECT_EQ(c.debug_overlay, true);
  EXPECT_EQ(c.initial_prompt, "Verse one");
  // This must stop the test on failure, because the lines below dereference the optional.
  ASSERT_TRUE(c.silero.has_value());
  EXPECT_EQ(c.silero->enter_threshold, 0.6f);
  EXPECT_EQ(c.silero->exit_threshold, 1.0f);
  EXPECT_EQ(c.silero->min_speech_ms, 90u);
  EXPECT_EQ(c.silero->min_silence_ms, 500u);
  EXPECT_EQ(c.silero->pre_roll_ms, 300u);
  EXPECT_EQ(c.silero->post_roll_ms, 150u);
  EXPECT_EQ(c.silero->max_speech_ms, 9000u);
  EXPECT_EQ(c.silero->partial_ms, 1200u);
  // What came in is what a log line of the configuration shows.
  EXPECT_EQ(Json(c)["silero"]["enterThreshold"].dump(), "0.6");
  // In alphabetical order "chunkMs" would come before this key, so the check shows that the
  // configuration is written in its own field order.
  EXPECT_EQ(Json(c).begin().key(), "modelSize");
}

// Messages give the dotted path, what was expected and what was found. A wrong number is quoted as
// it is, while strings, booleans and arrays are named by type only.
TEST(Wire, ConfigDecodingNamesTheOffendingField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A null is refused for the configuration as a whole, although it is accepted for single fields.
  // 4294967296 is one past the unsigned 32-bit maximum and must not wrap to 0; 2.5 must not be
  // truncated to 2. 1e39 is a valid double but exceeds the float maximum of about 3.4e38, so it is
  // refused instead of turning into infinity.
  const Case cases[] = {
      {R"(null)", "config: expected an object, got null"},
      {R"([])", "config: expected an object, got an array"},
      {R"({"chunkMs":-1})", "config.chunkMs: expected an unsigned 32-bit integer, got -1"},
      {R"({"chunkMs":4294967296})", "config.chunkMs: expected an unsigned 32-bit integer, got 4294967296"},
      {R"({"threads":2.5})", "config.threads: expected an unsigned 32-bit integer, got 2.5"},
      {R"({"rollingBufferMs":"30000"})", "config.rollingBufferMs: expected an unsigned 32-bit integer, got a string"},
      {R"({"modelSize":5})", "config.modelSize: expected a string, got 5"},
      {R"({"vadEnabled":"yes"})", "config.vadEnabled: expected a boolean, got a string"},
      {R"({"initialPrompt":["a"]})", "config.initialPrompt: expected a string, got an array"},
      {R"({"silero":[]})", "config.silero: expected an object, got an array"},
      {R"({"silero":{"enterThreshold":"high"}})", "config.silero.enterThreshold: expected a number, got a string"},
      {R"({"silero":{"exitThreshold":1e39}})", "config.silero.exitThreshold: expected a 32-bit float, got 1e+39"},
      {R"({"silero":{"minSpeechMs":-5}})",
       "config.silero.minSpeechMs: expected an unsigned 32-bit integer, got -5"},
      // The first bad field in table order is the one reported.
      {R"({"threads":-1,"modelSize":false})", "config.modelSize: expected a string, got a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = whisper_config_from_json(Json::parse(c.json));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(Wire, OnlyTheExactEngineNameSelectsTheNeuralDetector) {
  // The first entry spells out std::pair because the element type is deduced from it; the bare
  // braces after it cannot supply one.
  for (const auto& [engine, silero] : {std::pair{"silero", true}, {"Silero", false}, {"energy", false}, {"", false}}) {
    Json j = {{"vadEngine", engine}};
    auto decoded = whisper_config_from_json(j);
    // An unfamiliar or empty engine name is still a valid configuration: decoding succeeds and
    // uses_silero() simply answers false. The match is case-sensitive, so "Silero" does not count.
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->uses_silero(), silero) << engine;
  }
}

}  // namespace
}  // namespace songloft
