/*
 * Runs recorded audio through the whole offline path: bytes are saved to a temporary file,
 * decoded, measured for silence and passed to the speech engine with a model from the scratch data
 * directory. The tests also read the log, since it shows whether inference ran and what the engine
 * reported. One rule runs through them: the temporary audio is deleted after success, silent clips
 * included, and kept after a failure.
 */
#include "speech/offline_transcription.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "platform/logging.h"
#include "scratch_dir.h"
#include "speech/wav_reader.h"
#include "speech/whisper_log.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

// A RIFF/WAVE 16-bit mono 16 kHz file, as the voice recorder writes it.
std::string wav16k(const std::vector<float>& samples) {
  // Appends the low bytes of v in little-endian order: 16000 in 4 bytes becomes 80 3E 00 00.
  auto put = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string s = "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: 1600 samples give 36 + 3200 = 3236, in
  // a file of 3244 bytes.
  put(s, 36 + 2 * samples.size(), 4);
  s += "WAVEfmt ";
  // The 16-byte format block: PCM, one channel, 16000 samples a second, 32000 bytes a second, 2
  // bytes per frame and 16 bits per sample. The byte rate is the sample rate times the frame size,
  // so they must change together.
  put(s, 16, 4);
  put(s, 1, 2);
  put(s, 1, 2);
  put(s, 16000, 4);
  put(s, 32000, 4);
  put(s, 2, 2);
  put(s, 16, 2);
  s += "data";
  put(s, 2 * samples.size(), 4);
  // Samples must lie between -1 and 1, or the product may not fit in 16 bits. The fraction is cut
  // off, so 0.5 becomes 16383.
  for (float v : samples) put(s, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)), 2);
  return s;
}

class OfflineTranscription : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_scratch_dir();
    app_ = fixed_app_paths(root_);
    fs::create_directories(root_ / "data" / "models");
    // Copied under a name that passes the model file name rule, so requests can refer to it as
    // they would to a downloaded model.
    fs::copy_file(SONGLOFT_TEST_MODEL, root_ / "data" / "models" / "ggml-test.bin");
    ASSERT_TRUE(init_logging(LogConfig{root_ / "logs", 1'000'000, 1, false}).ok());
  }
  void TearDown() override {
    shutdown_logging();
    fs::remove_all(root_);
  }

  std::string saved(const std::string& bytes) {
    auto path = save_audio_temp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // An ASSERT cannot be used in a function that returns a value, so a failed save is recorded
    // here and an empty path is returned.
    EXPECT_TRUE(path.ok()) << path.error();
    return path.ok() ? *path : "";
  }

  Result<NativeTranscriptionResult> transcribe(const std::string& audio, const std::string& model = "ggml-test.bin") {
    return transcribe_audio_local(app_, thread_per_task_pool(), TranscribeRequest{audio, model, "en", "  "});
  }

  std::string log_text() {
    flush_logs();
    return testing::read_file(log_file_path(root_ / "logs"));
  }

  fs::path root_;
  AppPaths app_ = fixed_app_paths("/nonexistent");
};

TEST(TempAudio, NamedByClockAndProcessAndWrittenUnchanged) {
  const fs::path dir = testing::make_scratch_dir();
  ::setenv("TMPDIR", dir.c_str(), 1);
  // The explicit length keeps the NUL in the middle: 8 + 1 + 6 = 15 bytes. Without it the string
  // would stop at "anything".
  const std::string bytes("anything\0at all", 15);
  auto a = save_audio_temp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  auto b = save_audio_temp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);  // never the same name twice in one process
  // The clock part is in hexadecimal and the process id in decimal.
  const std::regex name("whisper-[0-9a-f]+-" + std::to_string(::getpid()) + "\\.wav");
  EXPECT_TRUE(std::regex_match(fs::path(*a).filename().string(), name)) << *a;
  EXPECT_EQ(fs::path(*a).parent_path(), dir);
  EXPECT_EQ(testing::read_file(*a), bytes);
  fs::remove_all(dir);
}

TEST_F(OfflineTranscription, SpeechGivesSegmentsInsideTheAudio) {
  const fs::path spoken = root_ / "spoken.wav";
  const std::string cmd = "espeak-ng -w '" + spoken.string() + "' 'Write the chorus again, slower this time.'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "espeak-ng is needed for this test";
  auto samples = read_wav_to_pcm(spoken);
  ASSERT_TRUE(samples.ok());
  // Counts at 16 kHz, the rate of the decoded samples: 24000 of them make 1500 ms.
  const auto duration_ms = static_cast<std::int64_t>(samples->size() * 1000 / 16000);
  ASSERT_GT(duration_ms, 1000);

  // Transcribes a saved copy, because success deletes the file it was given.
  const std::string audio = saved(testing::read_file(spoken));
  auto r = transcribe(audio);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_FALSE(r->segments.empty());
  // The engine pads a short clip to its 30 s window, and random weights put
  // timestamps anywhere in it: the bound is the window, not the speech.
  const std::int64_t window_ms = std::max<std::int64_t>(duration_ms, 30000);
  std::string joined;
  std::int64_t previous_start = 0;
  for (const auto& s : r->segments) {
    // Starts may repeat but not go back. An end later than the next start is not checked here.
    EXPECT_LE(previous_start, s.start_ms);
    EXPECT_LE(s.start_ms, s.end_ms);
    EXPECT_LE(s.end_ms, window_ms);
    EXPECT_EQ(s.start_ms % 10, 0) << "centiseconds times ten";
    previous_start = s.start_ms;
    joined += s.text;
  }
  // The full text is the segments joined as they are, with no separator added.
  EXPECT_EQ(r->text, joined);
  EXPECT_FALSE(fs::exists(audio)) << "the temporary file is deleted after success";

  const std::string log = log_text();
  EXPECT_NE(log.find("transcribe_audio_local: " + std::to_string(samples->size()) + " samples ("), std::string::npos);
  EXPECT_NE(log.find("got " + std::to_string(r->segments.size()) + " segment(s)"), std::string::npos);
  // The engine says about seven things per pass; they are kept out of the file.
  EXPECT_EQ(log.find("[songloft_pro::whisper][INFO]"), std::string::npos) << log;
}

TEST_F(OfflineTranscription, QuietClipsSkipInferenceButTheThresholdItselfIsTranscribed) {
  // One second of zeros has an RMS of 0, below the threshold of 0.01, so the call succeeds with an
  // empty result and the engine is not run.
  const std::string silent = saved(wav16k(std::vector<float>(16000, 0.0f)));
  auto r = transcribe(silent);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "");
  EXPECT_TRUE(r->segments.empty());
  EXPECT_FALSE(fs::exists(silent));
  std::string log = log_text();
  EXPECT_NE(log.find("transcribe_audio_local: 16000 samples (1.00s at 16 kHz), lang=en, RMS=0.0000"), std::string::npos)
      << log;
  EXPECT_NE(log.find("transcribe_audio_local: RMS=0.0000 below VAD threshold (0.01) — skipping whisper inference to "
                     "prevent hallucination; returning empty result"),
            std::string::npos);
  EXPECT_EQ(log.find("segment(s)"), std::string::npos) << "no inference ran";

  EXPECT_EQ(clip_rms(std::vector<float>(100, 0.01f)), 0.01f);
  // The comparison is strict, so a clip exactly at the threshold is transcribed. That is why
  // clip_rms has to give back 0.01f exactly: a result rounded down would count as silence.
  EXPECT_FALSE(clip_rms(std::vector<float>(100, 0.01f)) < silence_rms_threshold);
  // An empty clip must not divide by zero: a NaN compares false with the threshold and would not
  // count as silence.
  EXPECT_EQ(clip_rms({}), 0.0f);
}

TEST_F(OfflineTranscription, FailuresKeepTheAudioFile) {
  // A constant 0.5 is far above the silence threshold, so the early return for quiet clips cannot
  // hide the errors expected below.
  const std::string audio = saved(wav16k(std::vector<float>(1600, 0.5f)));
  struct Case {
    std::string model;
    std::string error;
  };
  testing::write_file(root_ / "data" / "models" / "ggml-junk.bin", "not a model");
  // The first name breaks the file name rule; the second keeps it, but no such file exists.
  for (const Case& c : {Case{"base.en", "'base.en' is not a model file name"},
                        Case{"ggml-medium.bin", "Model 'ggml-medium.bin' not downloaded — use download_whisper_model first"}}) {
    EXPECT_EQ(transcribe(audio, c.model).error(), c.error);
  }
  auto junk = transcribe(audio, "ggml-junk.bin");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().rfind("Load model: ", 0), 0u) << junk.error();
  const std::string fallback = "Load model: failed to load " + (root_ / "data" / "models" / "ggml-junk.bin").string();
  EXPECT_NE(junk.error(), fallback) << "the engine's reason, not the fallback";
  EXPECT_NE(log_text().find("[songloft_pro::whisper][ERROR]"), std::string::npos) << "the engine's errors are logged";
  // A filter on the engine's log (the neural detector installs one) must not cost the reason.
  filter_whisper_log([](int, const char*) {});
  EXPECT_EQ(transcribe(audio, "ggml-junk.bin").error(), junk.error());
  // Takes the filter off again, since it is not tied to the fixture and would outlive this test.
  filter_whisper_log(nullptr);
  EXPECT_TRUE(fs::exists(audio));

  const std::string bad = saved("ID3 this is not a wave file");
  EXPECT_EQ(transcribe(bad).error(), "Audio decode: Invalid WAV: no RIFF tag found");
  EXPECT_TRUE(fs::exists(bad));
  EXPECT_EQ(transcribe("/nonexistent/x.wav").error(), "Audio decode: Cannot read WAV file: No such file or directory");

  // The audio and model are good, so the one false flag is the only reason to refuse.
  auto old_cpu = transcribe_audio_local(app_, thread_per_task_pool(), TranscribeRequest{audio, "ggml-test.bin", {}, {}},
                                        CpuFeatures{true, true, true, true, true, false});
  EXPECT_EQ(old_cpu.error(),
            "Voice transcription needs a processor with AVX2 (most made since 2013); this one lacks F16C.");
  EXPECT_TRUE(fs::exists(audio));
  // Saved audio lies in the system's temporary directory and not under root_, so TearDown would
  // leave these files behind.
  fs::remove(audio);
  fs::remove(bad);
}

}  // namespace
}  // namespace songloft
