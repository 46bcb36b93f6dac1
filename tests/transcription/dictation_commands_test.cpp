/*
 * Drives the initialise, start, stop and dispose commands through a DictationHost whose
 * microphone, environment and processor check are replaced, while the whisper model is a real
 * file. Fake audio blocks go through the opened capture to the pipeline, and the events it emits
 * are kept as JSON strings, so a test compares exact text and order. The shared TranscriptionState
 * holds the current pipeline: initialise must fill it before start can work, stop leaves it there,
 * and dispose empties it.
 */
#include "transcription/dictation_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "test_support.h"

namespace songloft::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeDeviceSpec;
using testing::FakeHost;
using testing::FakeSource;
using testing::LogCapture;

// A host with a scratch data directory holding the test model as
// "ggml-tiny.en.bin", a fake microphone and a record of the events.
class Dictation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the test's name, so tests do not share files. Clearing it first
    // removes what an aborted run left behind.
    root_ = fs::path(::testing::TempDir()) /
            ("songloft_dictation_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "models");
    // A link avoids copying the model, and remove_all deletes the link without following it to the
    // model.
    fs::create_symlink(SONGLOFT_TEST_MODEL, root_ / "data" / "models" / "ggml-tiny.en.bin");
    paths_ = std::make_unique<AppPaths>(fixed_app_paths(root_));

    FakeDeviceSpec d;
    d.name = "default";
    d.config = {1, 16000, SampleFormat::F32};
    d.source = source_;
    // 1920 frames are 120 ms at 16000 Hz. The device shares source_, so a test can still add
    // samples after SetUp.
    source_->block_frames = 1920;
    source_->on_block = [this](std::size_t frames) { frames_ += frames; };
    fake_.default_device = d;

    // Events can come from the pipeline's worker while the test thread reads them, hence the lock
    // on both sides.
    host_ = std::make_unique<DictationHost>(DictationHost{*paths_, state_, [this](const TranscriptionEventDto& e) {
                                                            std::lock_guard l(mutex_);
                                                            events_.push_back(Json(e).dump());
                                                            return Result<void>{};
                                                          }});
    // Lookups go to env_, so variables set on the machine running the tests have no effect.
    host_->env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    host_->processor_gate = [] { return Result<void>{}; };
    // The source gets a raw pointer to the capture just opened; ownership goes to the caller with
    // the returned result.
    host_->deps.open_capture = [this](const std::optional<std::string>& id) {
      auto c = AudioCapture::open(fake_, id);
      if (c) source_->capture = c->get();
      return c;
    };
  }
  // Dispose must come first: members are destroyed in reverse order, so mutex_ and events_ go
  // before state_, and a pipeline still running there would emit into destroyed members. The
  // result is ignored because a poisoned state makes dispose fail.
  void TearDown() override {
    (void)whisper_dispose(*host_);
    fs::remove_all(root_);
  }

  WhisperConfigDto config() {
    WhisperConfigDto c;
    c.model_size = "tiny.en";
    c.threads = 2;
    return c;
  }
  std::vector<std::string> events() {
    std::lock_guard l(mutex_);
    return events_;
  }
  // Null means either that no pipeline is stored or that the state mutex is poisoned. The returned
  // copy shares ownership, so the pipeline outlives its replacement in the state.
  std::shared_ptr<Pipeline> stored() {
    auto g = state_.pipeline.lock();
    return g ? **g : nullptr;
  }

  fs::path root_;
  std::unique_ptr<AppPaths> paths_;
  TranscriptionState state_;
  std::map<std::string, std::string> env_;
  FakeHost fake_;
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  std::atomic<std::size_t> frames_{0};
  std::unique_ptr<DictationHost> host_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

const std::string ready = R"({"kind":"stateChange","state":"ready"})";
const std::string listening = R"({"kind":"stateChange","state":"listening"})";

TEST_F(Dictation, StartBeforeInitialiseAndStopOrDisposeWithoutAPipeline) {
  auto start = whisper_start(*host_);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error(), "Whisper not initialized. Call whisper_initialize first.");
  EXPECT_TRUE(whisper_dispose(*host_));
  EXPECT_TRUE(events().empty());
  // Stop succeeds with nothing to stop and still announces ready, whereas the dispose before it
  // emitted nothing.
  EXPECT_TRUE(whisper_stop(*host_));
  EXPECT_EQ(events(), std::vector<std::string>{ready});
}

TEST_F(Dictation, LifecycleEmitsReadyListeningReady) {
  ASSERT_TRUE(whisper_initialize(*host_, config()));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->state(), PipelineState::Ready);
  ASSERT_TRUE(whisper_start(*host_));
  auto twice = whisper_start(*host_);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Cannot start from state Listening");
  ASSERT_TRUE(whisper_stop(*host_));
  EXPECT_EQ(stored()->state(), PipelineState::Ready);
  EXPECT_EQ(fake_.stats->streams_open, 0);
  ASSERT_TRUE(whisper_dispose(*host_));
  EXPECT_FALSE(stored());
  // The first ready comes from initialise and the second from stop; the refused second start and
  // the dispose add no event.
  EXPECT_EQ(events(), (std::vector<std::string>{ready, listening, ready}));
}

TEST_F(Dictation, TheFinalOfTheLastUtteranceArrivesBeforeStopAnswers) {
  // 2.4 s of a loud tone: over the 1.5 s a final needs, still speaking.
  for (int i = 0; i < 16000 * 24 / 10; ++i) source_->samples.push_back(0.3f * std::sin(float(i) * 0.05f));
  auto c = config();
  // A minute between partials keeps them out of a 2.4 s utterance, so the event count below is
  // exact.
  c.partial_emit_interval_ms = 60000;
  ASSERT_TRUE(whisper_initialize(*host_, c));
  ASSERT_TRUE(whisper_start(*host_));
  // The loop waits for 35200 of the 38400 tone samples. With full blocks that is the nineteenth,
  // at 36480 frames, so stop falls inside the tone. The deadline only keeps a stalled source from
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (frames_ < 16000 * 22 / 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(whisper_stop(*host_));
  // Events are read straight after stop, without waiting, so a final delivered later would fail
  // the count.
  const auto e = events();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0], ready);
  EXPECT_EQ(e[1], listening);
  EXPECT_NE(e[2].find("speech_start"), std::string::npos);
  EXPECT_EQ(e[3].rfind(R"({"kind":"final")", 0), 0u) << e[3];
  EXPECT_EQ(e[4], ready);
}

TEST_F(Dictation, InitialisingWhileListeningReplacesTheRun) {
  ASSERT_TRUE(whisper_initialize(*host_, config()));
  ASSERT_TRUE(whisper_start(*host_));
  // Holding the old pipeline keeps its address from being reused, which makes the pointer
  // comparison below reliable.
  auto first = stored();
  EXPECT_EQ(fake_.stats->streams_open, 1);
  ASSERT_TRUE(whisper_initialize(*host_, config()));
  EXPECT_EQ(fake_.stats->streams_open, 0);
  EXPECT_NE(stored(), first);
  EXPECT_EQ(stored()->state(), PipelineState::Ready);
  EXPECT_EQ(events(), (std::vector<std::string>{ready, listening, ready}));
}

TEST_F(Dictation, DisableSileroOverride) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> engine;
    std::optional<std::string> stored_engine;
    bool warned;
  };
  // Only the exact value "1" forces the energy engine; "true" does not. The warning appears only
  // when that overrides a "silero" preference, not when the engine is unset or already "energy".
  const std::vector<Case> cases = {
      {"1", "silero", "energy", true},
      {"1", "energy", "energy", false},
      {"1", std::nullopt, "energy", false},
      {"true", "silero", "silero", false},
      {std::nullopt, "silero", "silero", false},
  };
  for (const auto& c : cases) {
    env_.clear();
    if (c.env) env_["SONGLOFT_DISABLE_SILERO"] = *c.env;
    auto cfg = config();
    cfg.vad_engine = c.engine;
    LogCapture log({"songloft_pro::commands"});
    ASSERT_TRUE(whisper_initialize(*host_, cfg));
    EXPECT_EQ(stored()->config().vad_engine, c.stored_engine);
    const std::vector<std::string> warning = {
        "warning songloft_pro::commands [whisper_initialize] SONGLOFT_DISABLE_SILERO=1 active; forcing "
        "vadEngine='energy' (user preference was 'silero')"};
    EXPECT_EQ(log.records(), c.warned ? warning : std::vector<std::string>{});
  }
}

TEST_F(Dictation, InitialiseFailuresKeepTheStoredPipeline) {
  ASSERT_TRUE(whisper_initialize(*host_, config()));
  auto kept = stored();

  // Values that size the worker's buffers are bounded before any model loads.
  struct Bound {
    std::function<void(WhisperConfigDto&)> set;
    std::string error;
  };
  // Most entries lie one step outside a limit; 4294967295 is the largest 32-bit unsigned value.
  const std::vector<Bound> bounds = {
      {[](auto& c) { c.chunk_ms = 0; }, "Invalid dictation configuration: chunkMs must be between 1 and 1000 (got 0)"},
      {[](auto& c) { c.chunk_ms = 1001; },
       "Invalid dictation configuration: chunkMs must be between 1 and 1000 (got 1001)"},
      {[](auto& c) { c.rolling_buffer_ms = 4294967295u; },
       "Invalid dictation configuration: rollingBufferMs must be between 1000 and 120000 (got 4294967295)"},
      {[](auto& c) { c.rolling_buffer_ms = 999; },
       "Invalid dictation configuration: rollingBufferMs must be between 1000 and 120000 (got 999)"},
      {[](auto& c) {
         c.silero = SileroTuningDto{};
         c.silero->pre_roll_ms = 10001;
       },
       "Invalid dictation configuration: silero.preRollMs must be between 0 and 10000 (got 10001)"},
  };
  for (const auto& b : bounds) {
    // A fresh configuration each time leaves just one value out of range.
    auto c = config();
    b.set(c);
    auto refused = whisper_initialize(*host_, c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), b.error);
  }
  // The upper limits themselves are accepted. Calling the check directly leaves the stored
  // pipeline alone.
  auto edges = config();
  edges.chunk_ms = 1000;
  edges.rolling_buffer_ms = 120000;
  edges.silero = SileroTuningDto{};
  edges.silero->pre_roll_ms = 10000;
  EXPECT_TRUE(check_dictation_config(edges));

  auto c = config();
  c.model_size = "small";
  auto missing = whisper_initialize(*host_, c);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Model file not found: ", 0), 0u) << missing.error();

  // The file exists, so the lookup succeeds and the failure comes from loading it.
  std::ofstream(root_ / "data" / "models" / "ggml-base.bin") << "not a model";
  c.model_size = "base";
  auto corrupt = whisper_initialize(*host_, c);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().rfind("Failed to load whisper model '" + (root_ / "data/models/ggml-base.bin").string() + "': ", 0), 0u)
      << corrupt.error();

  c.model_size.reset();
  // The byte 0xff cannot occur in UTF-8. The file is created so that its absence cannot be the
  // reason for refusal, and it is removed by hand because it lies outside root_.
  c.model_path = std::string("/tmp/\xff-model.bin");
  std::ofstream(*c.model_path) << "x";
  auto not_utf8 = whisper_initialize(*host_, c);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "Model path contains invalid UTF-8");
  fs::remove(*c.model_path);

  host_->processor_gate = [] { return Result<void>(err("This processor lacks AVX2")); };
  auto gate = whisper_initialize(*host_, config());
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error(), "This processor lacks AVX2");

  // The same pointer and a single ready show that no refused call replaced the pipeline or
  // announced a state.
  EXPECT_EQ(stored(), kept);
  EXPECT_EQ(events(), std::vector<std::string>{ready});
}

TEST_F(Dictation, APoisonedStateIsReportedByEveryCommandForGood) {
  try {
    // The exception unwinds through the held guard, and that is what poisons the mutex.
    auto g = state_.pipeline.lock();
    throw std::runtime_error("a command failed half-way");
  } catch (const std::runtime_error&) {
  }
  // The second round shows that no command, initialise included, clears the poison.
  for (int round = 0; round < 2; ++round) {
    for (auto* cmd : {whisper_start, whisper_stop, whisper_dispose}) {
      auto r = cmd(*host_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "State mutex poisoned");
    }
    auto init = whisper_initialize(*host_, config());
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error(), "State mutex poisoned");
  }
  // Even stop, which announces ready when no pipeline exists, emits nothing here.
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace songloft::transcription
