/*
 * Tests the Silero speech detector from its state machine up to the choice of engine. The state
 * machine gets bare probabilities; the detector around it gets audio, gathers windows of 512
 * samples and asks a model for each one. A scripted model supplies known probabilities where exact
 * outcomes matter, while the real model is used to hear a spoken phrase and to match the engine's
 * own judgement of a whole recording. The last tests cover which engine messages are logged and
 * when the energy detector takes over, with the log text as part of the expected result.
 */
#include "transcription/silero_vad.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "speech_clips.h"
#include "transcription/pipeline.h"
#include "test_support.h"

namespace songloft::transcription {
namespace {

using testing::LogCapture;
using O = VadOutcome;
using S = SileroState;

SileroSettings with_minimums(std::uint32_t speech_ms, std::uint32_t silence_ms) {
  SileroSettings s;
  s.min_speech_ms = speech_ms;
  s.min_silence_ms = silence_ms;
  return s;
}

TEST(SileroStateMachine, MinimumWindowsRoundUpAndAreAtLeastOne) {
  SileroStateMachine d(SileroSettings{});
  EXPECT_EQ(d.min_speech_windows(), 4u);
  EXPECT_EQ(d.min_silence_windows(), 22u);
  SileroStateMachine zero(with_minimums(0, 0));
  EXPECT_EQ(zero.min_speech_windows(), 1u);
  EXPECT_EQ(zero.min_silence_windows(), 1u);
  // A window is 512 samples, 32 ms at 16 kHz: 33 ms needs two windows, and 64 ms is exactly two.
  EXPECT_EQ(SileroStateMachine(with_minimums(33, 64)).min_speech_windows(), 2u);
  EXPECT_EQ(SileroStateMachine(with_minimums(33, 64)).min_silence_windows(), 2u);
}

// Every row of the hysteresis table: a path into the state, then one window.
TEST(SileroStateMachine, EveryRowOfTheTable) {
  struct Row {
    const char* name;
    SileroSettings settings;
    std::vector<float> path;
    float p;
    S state;
    std::uint64_t counter;
    O outcome;
  };
  const SileroSettings d{};
  const SileroSettings quick = with_minimums(0, 0);  // one window each
  // Entering takes 0.55 or more, but once entered a probability of 0.35 is enough to stay. "maybe,
  // count reached" shows both: 0.6 enters with count 1, then 0.4, 0.4 and 0.35 raise it to 4, the
  // default minimum, and speech begins. The counter keeps its 4 while speaking, counts quiet
  // windows while trailing, and is 0 after a return from trailing. Trailing still answers Speech,
  // as the utterance is not over until enough quiet windows have passed.
  const std::vector<Row> rows = {
      {"idle, enter, one speech window", quick, {}, 0.55f, S::Speaking, 1, O::Speech},
      {"idle, enter, several speech windows", d, {}, 0.55f, S::SpeakingMaybe, 1, O::Silence},
      {"idle, below enter", d, {}, 0.54f, S::Idle, 0, O::Silence},
      {"maybe, count not reached", d, {0.6f}, 0.35f, S::SpeakingMaybe, 2, O::Silence},
      {"maybe, count reached", d, {0.6f, 0.4f, 0.4f}, 0.35f, S::Speaking, 4, O::Speech},
      {"maybe, below exit", d, {0.6f, 0.4f}, 0.34f, S::Idle, 0, O::Silence},
      {"speaking, at exit", d, {0.6f, 0.6f, 0.6f, 0.6f}, 0.35f, S::Speaking, 4, O::Speech},
      {"speaking, below exit, one silence window", quick, {0.9f}, 0.1f, S::Idle, 0, O::SpeechEnd},
      {"speaking, below exit, several silence windows", d, {0.6f, 0.6f, 0.6f, 0.6f}, 0.1f, S::TrailingSilence, 1,
       O::Speech},
      {"trailing, back above exit", d, {0.6f, 0.6f, 0.6f, 0.6f, 0.1f, 0.1f}, 0.36f, S::Speaking, 0, O::Speech},
      {"trailing, count not reached", d, {0.6f, 0.6f, 0.6f, 0.6f, 0.1f}, 0.1f, S::TrailingSilence, 2, O::Speech},
      {"trailing, count reached", with_minimums(100, 64), {0.6f, 0.6f, 0.6f, 0.6f, 0.1f}, 0.1f, S::Idle, 0,
       O::SpeechEnd},
  };
  for (const auto& r : rows) {
    SileroStateMachine m(r.settings);
    // The outcomes along the path are ignored; only the window after it is checked, so each path
    // must itself lead to the state its row is named after.
    for (float p : r.path) m.step(p);
    EXPECT_EQ(m.step(r.p), r.outcome) << r.name;
    EXPECT_EQ(m.state(), r.state) << r.name;
    EXPECT_EQ(m.counter(), r.counter) << r.name;
  }
}

TEST(SileroStateMachine, TwentyTwoQuietWindowsEndAndOneLouderRestartsTheCount) {
  SileroStateMachine m(SileroSettings{});
  for (float p : {0.6f, 0.6f, 0.6f, 0.6f}) m.step(p);
  ASSERT_EQ(m.state(), S::Speaking);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m.step(0.2f), O::Speech);
  // Ten quiet windows are already counted. Without the restart, the twelfth quiet window below
  // would be number 22 and end the speech.
  EXPECT_EQ(m.step(0.36f), O::Speech);
  EXPECT_EQ(m.state(), S::Speaking);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(m.step(0.2f), O::Speech) << i;
  EXPECT_EQ(m.step(0.2f), O::SpeechEnd);
  EXPECT_EQ(m.state(), S::Idle);
}

// Hands out scripted probabilities; NaN stands for a failed detection.
class ScriptedModel final : public WindowModel {
 public:
  explicit ScriptedModel(std::deque<float> probs) : probs_(std::move(probs)) {}
  Result<float> speech_probability(const float*, int n) override {
    EXPECT_EQ(n, 512);
    // A script that has run out answers 0, so a test may feed more windows than it lists and they
    // count as quiet.
    if (probs_.empty()) return 0.0f;
    float p = probs_.front();
    probs_.pop_front();
    if (std::isnan(p)) return err("compute failed");
    return p;
  }

 private:
  std::deque<float> probs_;
};

SileroVad scripted(std::deque<float> probs, SileroSettings s = {}) {
  return SileroVad(std::make_unique<ScriptedModel>(std::move(probs)), s);
}

// Silence will do as audio, because the scripted model never looks at the samples; only their
// number matters.
std::vector<float> samples(std::size_t n) { return std::vector<float>(n, 0.0f); }

// The remainder carries over between calls: 480 + 480 = 960 gives one window and leaves 448. Each
// later call of 512 brings the total to 960 again, so it completes exactly one window and leaves
// 448 once more.
TEST(SileroVad, FramesAreJudgedInWindowsOf512) {
  SileroVad vad = scripted({0.6f, 0.4f, 0.4f, 0.4f});
  EXPECT_EQ(vad.process(samples(480)), O::Silence);  // no window yet
  EXPECT_FALSE(vad.latest_probability());
  EXPECT_EQ(vad.pending_samples(), 480u);
  EXPECT_EQ(vad.process(samples(480)), O::Silence);  // window 1 (0.6)
  EXPECT_EQ(vad.pending_samples(), 448u);
  EXPECT_FLOAT_EQ(*vad.latest_probability(), 0.6f);
  EXPECT_EQ(vad.process(samples(512)), O::Silence);  // window 2
  EXPECT_EQ(vad.process(samples(512)), O::Silence);  // window 3
  EXPECT_EQ(vad.process(samples(512)), O::Speech);   // window 4 completes the four
  EXPECT_EQ(vad.state_label(), std::string("speaking"));
  EXPECT_EQ(vad.engine_name(), std::string("silero"));
}

// A call returns a single outcome. If it went on to the 0.9 window after the end was found, Speech
// would replace SpeechEnd and the caller would miss the end. The unjudged window stays pending,
// and even a call with no samples picks it up.
TEST(SileroVad, SpeechEndReturnsAtOnceAndKeepsTheRestForLater) {
  SileroVad vad = scripted({0.9f, 0.1f, 0.9f}, with_minimums(0, 0));
  EXPECT_EQ(vad.process(samples(512)), O::Speech);
  EXPECT_EQ(vad.process(samples(1024)), O::SpeechEnd);  // second window not judged yet
  EXPECT_EQ(vad.pending_samples(), 512u);
  EXPECT_EQ(vad.process(samples(0)), O::Speech);  // now the held-back 0.9 window
  EXPECT_EQ(vad.pending_samples(), 0u);
  EXPECT_EQ(vad.state_label(), std::string("speaking"));
}

TEST(SileroVad, ACallWithoutAWindowRepeatsTheLastOutcomeEvenSpeechEnd) {
  SileroVad vad = scripted({0.9f, 0.1f}, with_minimums(0, 0));
  vad.process(samples(512));
  EXPECT_EQ(vad.process(samples(512)), O::SpeechEnd);
  // With 100 samples there is nothing new to judge, so the earlier answer comes back. A repeated
  // SpeechEnd therefore does not mean that a second utterance has ended.
  EXPECT_EQ(vad.process(samples(100)), O::SpeechEnd);
}

TEST(SileroVad, FailedDetectionHoldsTheStateAndWarns) {
  LogCapture log({"songloft_pro::transcription::silero_vad"});
  // NaN makes the scripted model return an error for the second window. That window is used up,
  // but the state, the last outcome and the last probability stay as the first window left them.
  SileroVad vad = scripted({0.9f, std::nanf(""), 0.9f}, with_minimums(0, 700));
  vad.enable_trace();
  EXPECT_EQ(vad.process(samples(512)), O::Speech);
  EXPECT_EQ(vad.process(samples(512)), O::Speech);  // failed window: previous outcome
  EXPECT_FLOAT_EQ(*vad.latest_probability(), 0.9f);
  EXPECT_EQ(log.records(), std::vector<std::string>{"warning songloft_pro::transcription::silero_vad "
                                                    "[silero_vad] detect_speech failed; holding state: compute failed"});
  EXPECT_EQ(vad.take_trace().size(), 1u);  // failed windows are not traced
}

TEST(SileroVad, TraceRecordsEveryJudgedWindowUntilTaken) {
  SileroVad vad = scripted({0.6f, 0.4f, 0.2f});
  EXPECT_TRUE(vad.take_trace().empty());  // not recording yet
  vad.process(samples(512));
  vad.enable_trace();
  vad.process(samples(1024));
  // Each event holds the state and counter after its window was judged. The 0.6 window came before
  // tracing began and is missing, yet it still counts: the 0.4 window is number 2.
  const std::vector<SileroTraceEvent> expected = {{"speaking_maybe", 2, 0.4f, O::Silence},
                                                  {"idle", 0, 0.2f, O::Silence}};
  EXPECT_EQ(vad.take_trace(), expected);
  EXPECT_TRUE(vad.take_trace().empty());
  vad.process(samples(512));
  EXPECT_EQ(vad.take_trace().size(), 1u);  // recording continues after a take
}

TEST(SileroVad, ResetForgetsEverythingButTheTrace) {
  SileroVad vad = scripted({0.9f, 0.9f}, with_minimums(0, 0));
  vad.enable_trace();
  // 700 samples make one window and leave 188 pending, so the reset has both samples and a
  // speaking state to drop.
  vad.process(samples(700));
  vad.reset();
  EXPECT_EQ(vad.pending_samples(), 0u);
  EXPECT_FALSE(vad.latest_probability());
  EXPECT_EQ(vad.state_label(), std::string("idle"));
  // No window is complete here, so this is the remembered outcome. Without the reset it would be
  // Speech from the 0.9 window.
  EXPECT_EQ(vad.process(samples(100)), O::Silence);
  EXPECT_EQ(vad.take_trace().size(), 1u);
}

TEST(SileroVad, RealModelHearsSpeechAndNotSilence) {
  auto vad = SileroVad::create(SONGLOFT_SILERO_MODEL, SileroSettings{});
  ASSERT_TRUE(vad) << vad.error();
  const auto speech = testing::load_clip("phrase_16k");
  // load_clip gives an empty vector when the file cannot be opened, so this also stops the test
  // when the clip was not built.
  ASSERT_GT(speech.size(), 16000u);
  std::vector<float> audio(16000, 0.0f);  // 1 s of silence, the phrase, 1.5 s of silence
  audio.insert(audio.end(), speech.begin(), speech.end());
  audio.insert(audio.end(), 24000, 0.0f);
  std::vector<O> outcomes;
  float max_silence_p = 0;
  for (std::size_t i = 0; i + 480 <= audio.size(); i += 480) {
    outcomes.push_back((*vad)->process(std::span<const float>(audio).subspan(i, 480)));
    // Frames that start below 15000 end before sample 16000, so only the leading silence is
    // measured.
    if (i < 15000 && (*vad)->latest_probability()) max_silence_p = std::max(max_silence_p, *(*vad)->latest_probability());
  }
  EXPECT_LT(max_silence_p, 0.35f);
  auto first_speech = std::find(outcomes.begin(), outcomes.end(), O::Speech);
  ASSERT_NE(first_speech, outcomes.end());
  // 16000 / 480 is 33, and frame 33 covers samples 15840 to 16319, the first frame that holds any
  // of the phrase.
  EXPECT_GE(first_speech - outcomes.begin(), 16000 / 480);  // not before the phrase
  // The 24000 closing samples are about 46 windows, more than the 22 quiet ones needed for the
  // end, which leaves room to settle in silence.
  EXPECT_NE(std::find(first_speech, outcomes.end(), O::SpeechEnd), outcomes.end());
  EXPECT_EQ(outcomes.back(), O::Silence);
}

// Live audio reaches the detector one frame at a time, yet the model must
// hear it as one stream: its probabilities for each window must be those of
// the engine judging the whole recording in one call. A model that forgets
// between windows hears the start of a word late and loses it.
TEST(SileroVad, JudgesALiveStreamAsTheEngineJudgesTheWholeRecording) {
  const auto speech = testing::load_clip("phrase_16k");
  ASSERT_GT(speech.size(), 16000u);
  std::vector<float> audio(8000, 0.0f);
  audio.insert(audio.end(), speech.begin(), speech.end());
  audio.insert(audio.end(), 8000, 0.0f);

  whisper_vad_context_params params = whisper_vad_default_context_params();
  params.use_gpu = false;
  std::unique_ptr<whisper_vad_context, decltype(&whisper_vad_free)> engine(
      whisper_vad_init_from_file_with_params(SONGLOFT_SILERO_MODEL, params), whisper_vad_free);
  ASSERT_NE(engine, nullptr);
  // Rounded down to whole windows, so the engine judges no padded window that the live detector
  // would not see.
  const int whole = static_cast<int>(audio.size() / 512 * 512);
  ASSERT_TRUE(whisper_vad_detect_speech(engine.get(), audio.data(), whole));
  // The probabilities belong to the engine's context, so they are copied before being compared.
  const std::vector<float> expected(whisper_vad_probs(engine.get()),
                                    whisper_vad_probs(engine.get()) + whisper_vad_n_probs(engine.get()));

  auto vad = SileroVad::create(SONGLOFT_SILERO_MODEL, SileroSettings{});
  ASSERT_TRUE(vad) << vad.error();
  auto stream = [&] {
    (*vad)->enable_trace();
    // Fewer than 512 samples are pending before a call, and 480 more make at most one window. No
    // SpeechEnd can therefore hold a whole window back, and the trace has every window of the
    // stream.
    for (std::size_t i = 0; i + 480 <= static_cast<std::size_t>(whole); i += 480) {
      (*vad)->process(std::span<const float>(audio).subspan(i, 480));
    }
    std::vector<float> probs;
    for (const auto& e : (*vad)->take_trace()) probs.push_back(e.probability);
    return probs;
  };
  const std::vector<float> live = stream();
  ASSERT_EQ(live.size(), expected.size() - 1);  // the last window's frame does not fit whole frames
  for (std::size_t i = 0; i < live.size(); ++i) ASSERT_NEAR(live[i], expected[i], 1e-4) << "window " << i;

  // After a reset the stream starts afresh, as a new recording would.
  (*vad)->reset();
  // The first pass leaves samples pending and state in the model. Either one, if kept, would shift
  // or change the probabilities, so the second pass is compared for exact equality.
  EXPECT_EQ(stream(), live);
}

TEST(SileroVad, AFileThatIsNotAModelFailsWithItsText) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "not-a-silero-model.bin";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // model is loaded.
  std::ofstream(path) << "garbage";
  auto vad = SileroVad::create(path.string(), SileroSettings{});
  ASSERT_FALSE(vad);
  // rfind with position 0 tests for a prefix; the engine's own reason after the colon is left
  // open.
  EXPECT_EQ(vad.error().rfind("Failed to load Silero VAD model '" + path.string() + "': ", 0), 0u) << vad.error();
  std::filesystem::remove(path);
}

TEST(QuietLog, OnlyWarningsAndErrorsReachTheHostLog) {
  LogCapture log({"songloft_pro::transcription::silero_vad"});
  quiet_log_trampoline(1, "debug detail\n", nullptr);
  quiet_log_trampoline(2, "model loaded\n", nullptr);
  quiet_log_trampoline(3, "low memory \n", nullptr);
  quiet_log_trampoline(4, "failed to open file\n", nullptr);
  quiet_log_trampoline(4, nullptr, nullptr);
  quiet_log_trampoline(4, "bad \xff bytes\n", nullptr);
  // Levels 1 and 2 are dropped, and 3 and 4 both arrive as warnings with trailing blanks and line
  // breaks cut off. A null text and one that is not valid UTF-8 leave no record.
  EXPECT_EQ(log.records(),
            (std::vector<std::string>{"warning songloft_pro::transcription::silero_vad [whisper] low memory",
                                      "warning songloft_pro::transcription::silero_vad [whisper] failed to open file"}));
  // Taking the error also clears it. The null and the malformed message that followed did not
  // replace the last readable one.
  EXPECT_EQ(take_engine_error(), "failed to open file");
  EXPECT_EQ(take_engine_error(), "");
}

}  // namespace
}  // namespace songloft::transcription

namespace songloft::transcription {
namespace {

TEST(DetectorChoice, SileroWhenAskedAndLoadableElseEnergyWithTheReason) {
  WorkerSettings energy;
  energy.silence_threshold_ms = 900;
  // Copied after the threshold is set, so the cases that fall back to the energy detector must
  // also use 900 ms.
  WorkerSettings silero = energy;
  silero.silero_requested = true;
  const auto bogus = std::filesystem::path(::testing::TempDir()) / "bogus-silero.bin";
  std::ofstream(bogus) << "not a model";
  struct Case {
    const WorkerSettings* settings;
    std::optional<std::filesystem::path> path;
    std::string engine;
    std::string first_record;
  };
  // The first case offers a usable model that was not asked for, and it must be ignored. The next
  // two ask for Silero without a file and with a broken one; both must still yield a working
  // detector, with the reason as a warning.
  const std::vector<Case> cases = {
      {&energy, std::filesystem::path(SONGLOFT_SILERO_MODEL), "energy",
       "info songloft_pro::transcription::pipeline [pipeline] VAD engine: EnergyVad (silence_threshold_ms=900)"},
      {&silero, std::nullopt, "energy",
       "warning songloft_pro::transcription::pipeline [pipeline] vadEngine='silero' but no Silero model file is "
       "available; falling back to EnergyVad."},
      {&silero, bogus, "energy",
       "warning songloft_pro::transcription::pipeline [pipeline] Silero init failed; falling back to EnergyVad: "
       "Failed to load Silero VAD model '" + bogus.string() + "': "},
      {&silero, std::filesystem::path(SONGLOFT_SILERO_MODEL), "silero",
       std::string("info songloft_pro::transcription::pipeline [pipeline] VAD engine: Silero (") +
           SONGLOFT_SILERO_MODEL + ")"},
  };
  for (const auto& c : cases) {
    // A new capture for each case makes record 0 the first message of that case's own choice.
    LogCapture log({"songloft_pro::transcription::pipeline"});
    auto vad = make_vad(*c.settings, c.path);
    EXPECT_EQ(vad->engine_name(), c.engine);
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records()[0].rfind(c.first_record, 0), 0u) << log.records()[0];
    if (c.engine == "energy") {
      // 900 ms / 30 ms per frame = 30, which shows that the setting reached the detector.
      EXPECT_EQ(static_cast<EnergyVad&>(*vad).hangover_frames(), 30u);
    }
  }
  std::filesystem::remove(bogus);
}

}  // namespace
}  // namespace songloft::transcription
