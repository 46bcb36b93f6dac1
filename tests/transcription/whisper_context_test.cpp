/*
 * Tests loading a whisper model from disk and transcribing a clip with it, after checking prompt
 * cleaning and time conversion as plain functions. Loading gives either a context or an error
 * text, so failures are compared as strings. The transcription test moves the context out of its
 * result, sets a prompt on it and runs a real clip through SONGLOFT_TEST_MODEL. It checks the
 * shape of the answer, not the words.
 */
#include "transcription/whisper_context.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "speech_clips.h"
#include "transcription/silero_vad.h"

namespace songloft::transcription {
namespace {

TEST(WhisperContext, InitialPromptIsCleanedOfNulsAndBlankMeansNone) {
  EXPECT_EQ(clean_initial_prompt(std::nullopt), std::nullopt);
  EXPECT_EQ(clean_initial_prompt(std::string("   ")), std::nullopt);
  // The explicit length 3 keeps the leading NUL, where a plain C string would end. Without the NUL
  // only a space and a newline remain, which counts as blank.
  EXPECT_EQ(clean_initial_prompt(std::string("\0 \n", 3)), std::nullopt);
  EXPECT_EQ(clean_initial_prompt(std::string("a\0b", 3)), std::optional<std::string>("ab"));
  // A prompt with real text keeps its outer spaces; only an all-blank one is dropped.
  EXPECT_EQ(clean_initial_prompt(std::string(" verse one ")), std::optional<std::string>(" verse one "));
  // Engine times count in units of 10 ms, so 150 becomes 1500.
  EXPECT_EQ(whisper_time_to_ms(150), 1500);
  EXPECT_EQ(whisper_time_to_ms(320), 3200);
}

TEST(WhisperContext, LoadFailuresCarryTheirTexts) {
  auto bad_utf8 = WhisperContext::from_file(std::string("/tmp/model-\xff.bin"));
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error(), "Model path contains invalid UTF-8");

  const auto missing = (std::filesystem::path(::testing::TempDir()) / "no-such-model.bin").string();
  auto m = WhisperContext::from_file(missing);
  ASSERT_FALSE(m);
  // rfind from position 0 can only match at the start, so a result of 0 means the text has this
  // prefix.
  EXPECT_EQ(m.error().rfind("Failed to load whisper model '" + missing + "': ", 0), 0u) << m.error();
  // The engine's own reason, whether or not a neural detector has quietened its log.
  EXPECT_EQ(m.error().find("the file could not be loaded"), std::string::npos) << m.error();
  install_quiet_log_hook();
  auto quiet = WhisperContext::from_file(missing);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), m.error());

  const auto corrupt = (std::filesystem::path(::testing::TempDir()) / "corrupt-model.bin").string();
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the load.
  std::ofstream(corrupt) << "lmgg and then nothing useful";
  auto c = WhisperContext::from_file(corrupt);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().rfind("Failed to load whisper model '" + corrupt + "': ", 0), 0u) << c.error();
  std::filesystem::remove(corrupt);
}

TEST(WhisperContext, TranscribesIntoOneTrimmedSegment) {
  auto ctx = WhisperContext::from_file(SONGLOFT_TEST_MODEL);
  ASSERT_TRUE(ctx) << ctx.error();
  WhisperContext w = std::move(*ctx).with_initial_prompt(std::string("   "));
  EXPECT_EQ(w.initial_prompt(), std::nullopt);
  const auto speech = testing::load_clip("hello_16k");
  ASSERT_FALSE(speech.empty());
  auto segments = w.transcribe(speech, "en", 2);
  ASSERT_TRUE(segments) << segments.error();
  // single_segment: one segment over the clip, whatever its (random) words.
  ASSERT_EQ(segments->size(), 1u);
  const auto& s = (*segments)[0];
  EXPECT_EQ(s.confidence, 0.9);
  EXPECT_GE(s.start_ms, 0);
  EXPECT_GE(s.end_ms, s.start_ms);
  EXPECT_EQ(s.start_ms % 10, 0);
  EXPECT_EQ(s.end_ms % 10, 0);
  // front() and back() need a non-empty string, and isspace needs a value in the unsigned char
  // range.
  if (!s.text.empty()) {
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(s.text.front())));
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(s.text.back())));
  }
}

}  // namespace
}  // namespace songloft::transcription
