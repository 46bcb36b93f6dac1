#include "transcription/pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>

#include "speech_clips.h"
#include "test_support.h"

namespace songloft::transcription {
namespace {

using namespace std::chrono_literals;
using testing::FakeDeviceSpec;
using testing::FakeHost;
using testing::FakeSource;

// Collects events as the user interface would receive them.
class EventLog {
 public:
  EventSink sink() {
    return [this](const TranscriptionEventDto& e) -> Result<void> {
      std::lock_guard l(mutex_);
      events_.push_back(Json(e));
      cv_.notify_all();
      return {};
    };
  }
  std::vector<Json> all() {
    std::lock_guard l(mutex_);
    return events_;
  }
  ~EventLog() {
    if (::testing::Test::HasFailure())
      for (const auto& e : events_) std::printf("  event %s\n", e.dump().c_str());
  }
  // Waits until `count` events satisfy `pred`.
  bool wait_for(const std::function<bool(const Json&)>& pred, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock l(mutex_);
    return cv_.wait_for(l, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), pred)) >= count;
    });
  }
  // "kind" or "kind:detail" for each event, in order, to compare sequences.
  std::vector<std::string> sequence() {
    std::vector<std::string> out;
    for (const auto& e : all()) {
      std::string k = e["kind"];
      if (k == "stateChange") k += ":" + e["state"].get<std::string>();
      if (k == "vadEvent") k += ":" + e["event_type"].get<std::string>();
      if (k == "sileroDiagnostic") continue;
      if (out.empty() || out.back() != k || k != "partial") out.push_back(k);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Json> events_;
};

auto kind_is(const std::string& kind) {
  return [kind](const Json& e) { return e["kind"] == kind; };
}

std::vector<float> silence(double seconds, std::uint32_t rate, std::uint16_t channels) {
  return std::vector<float>(static_cast<std::size_t>(seconds * rate) * channels, 0.0f);
}

// Audio of a scene: clips and pauses, as the device would deliver it.
struct Scene {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 2;
  std::vector<float> samples;
  Scene& pause(double seconds) {
    auto s = silence(seconds, rate, channels);
    samples.insert(samples.end(), s.begin(), s.end());
    return *this;
  }
  Scene& say(const std::string& clip) {
    auto s = testing::load_clip(clip + (rate == 48000 ? "_48k_stereo" : "_16k"));
    EXPECT_FALSE(s.empty()) << clip;
    samples.insert(samples.end(), s.begin(), s.end());
    return *this;
  }
  double seconds() const { return double(samples.size()) / channels / rate; }
};

// Generous: random weights make every recognition pass fall back through all
// temperatures, which on a busy machine takes tens of seconds.
constexpr auto patience = 300s;

// Worker time that follows the audio: it moves one block whenever the fake
// microphone hands one over. With the microphone in lockstep with the worker,
// a scene plays as fast as the worker can take it, and recognition time
// (which on a busy machine varies a lot) cannot make it lose audio or shift
// its timing.
class AudioClock final : public Clock {
 public:
  explicit AudioClock(std::uint32_t rate) : rate_(rate), base_(std::chrono::steady_clock::now()) {}
  void advance(std::size_t frames) { frames_ += frames; }
  double seconds() const { return double(frames_.load()) / rate_; }
  std::chrono::steady_clock::time_point now() const override {
    return base_ + std::chrono::nanoseconds(frames_.load() * 1'000'000'000ull / rate_);
  }
  std::uint64_t epoch_ms() const override { return 1'700'000'000'000ull + frames_.load() * 1000ull / rate_; }

 private:
  std::uint32_t rate_;
  std::chrono::steady_clock::time_point base_;
  std::atomic<std::uint64_t> frames_{0};
};

// A pipeline on the test model whose microphone plays `scene`.
struct Rig {
  FakeHost host;
  EventLog events;
  std::shared_ptr<AudioClock> clock;
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<Pipeline> pipeline;

  Rig(const Scene& scene, WhisperConfigDto config, std::optional<std::string> silero = std::nullopt,
      VadFactory make_vad = nullptr, Spawner spawn = nullptr)
      : clock(std::make_shared<AudioClock>(scene.rate)) {
    FakeDeviceSpec d;
    d.name = "default";
    d.config = {scene.channels, scene.rate, SampleFormat::F32};
    source->samples = scene.samples;
    source->block_frames = scene.rate * 120 / 1000;  // what the worker takes in one pass
    source->on_block = [c = clock](std::size_t frames) { c->advance(frames); };
    d.source = source;
    host.default_device = d;
    PipelineDeps deps;
    deps.open_capture = [this](const std::optional<std::string>& id) {
      auto c = AudioCapture::open(host, id);
      if (c) source->capture = c->get();
      return c;
    };
    deps.clock = clock;
    deps.make_vad = std::move(make_vad);
    deps.spawn = std::move(spawn);
    if (!config.threads) config.threads = 2;
    auto p = Pipeline::create(SONGLOFT_TEST_MODEL, silero ? std::optional<std::filesystem::path>(*silero) : std::nullopt,
                              std::move(config), events.sink(), std::move(deps));
    EXPECT_TRUE(p) << p.error();
    if (p) pipeline = std::move(*p);
  }
  // Waits until the worker's clock has reached `seconds` of audio.
  bool wait_audio(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (clock->seconds() < seconds) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};


const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

void expect_final_well_formed(const Json& f) {
  EXPECT_LE(f["audio_start_ms"].get<std::uint64_t>(), f["audio_end_ms"].get<std::uint64_t>());
  // Recognition took worker time, and the span it reports covers it.
  EXPECT_LE(f["processing_ms"].get<std::uint64_t>(),
            f["audio_end_ms"].get<std::uint64_t>() - f["audio_start_ms"].get<std::uint64_t>());
  const auto& segs = f["segments"];
  std::string joined;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    EXPECT_GE(segs[i]["startTime"].get<double>(), 0.0);
    EXPECT_LE(segs[i]["startTime"].get<double>(), segs[i]["endTime"].get<double>());
    EXPECT_EQ(segs[i]["confidence"].get<double>(), 0.9);
    if (i > 0) joined += ' ';
    joined += segs[i]["text"].get<std::string>();
  }
  EXPECT_EQ(f["text"].get<std::string>(), joined);
  EXPECT_DOUBLE_EQ(f["confidence"].get<double>(), segs.empty() ? 0.0 : 0.9);
}

TEST(Pipeline, EnergyDetectorTurnsTwoUtterancesAt48kHzIntoEvents) {
  Scene scene;
  scene.pause(0.5).say("phrase").pause(3.0).say("phrase").pause(3.0);
  Rig rig(scene, WhisperConfigDto{});
  ASSERT_TRUE(rig.pipeline);
  ASSERT_TRUE(rig.pipeline->start());
  EXPECT_EQ(rig.pipeline->state(), PipelineState::Listening);
  ASSERT_TRUE(rig.events.wait_for(kind_is("final"), 2, patience));
  auto worker = rig.pipeline->stop();
  ASSERT_TRUE(worker);
  worker->get();

  const std::vector<std::string> utterance = {"vadEvent:speech_start", "partial", "vadEvent:speech_end", "final"};
  std::vector<std::string> expected = {"stateChange:listening"};
  expected.insert(expected.end(), utterance.begin(), utterance.end());
  expected.insert(expected.end(), utterance.begin(), utterance.end());
  EXPECT_EQ(rig.events.sequence(), expected);

  std::vector<std::string> ids;
  std::uint64_t last_time = 0, last_partial_end = 0;
  for (const auto& e : rig.events.all()) {
    if (e["kind"] == "vadEvent") {
      EXPECT_EQ(e["vad_engine"], "energy");
      EXPECT_EQ(e["confidence"], 1.0);
      EXPECT_GE(e["timestamp"].get<std::uint64_t>(), last_time);
      last_time = e["timestamp"];
      if (e["event_type"] == "speech_start") ids.push_back("");
    }
    if (e["kind"] == "partial") {
      const std::string id = e["segment_id"];
      EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
      if (ids.back().empty()) ids.back() = id;
      EXPECT_EQ(id, ids.back()) << "one id per utterance";
      EXPECT_LE(e["audio_start_ms"].get<std::uint64_t>(), e["audio_end_ms"].get<std::uint64_t>());
      // Partials are spaced by at least the interval (1500 ms of worker time).
      if (last_partial_end) {
        EXPECT_GE(e["audio_end_ms"].get<std::uint64_t>() - last_partial_end, 1500u);
      }
      last_partial_end = e["audio_end_ms"];
    }
    if (e["kind"] == "final") {
      expect_final_well_formed(e);
      EXPECT_GE(e["audio_end_ms"].get<std::uint64_t>(), last_time);
    }
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

TEST(Pipeline, SileroDetectorWithDiagnostics) {
  Scene scene;
  scene.pause(1.5).say("phrase").pause(2.0);
  WhisperConfigDto config;
  config.vad_engine = "silero";
  config.debug_overlay = true;
  config.partial_emit_interval_ms = 60000;  // partials are covered above; each pass costs seconds
  Rig rig(scene, config, std::string(SONGLOFT_SILERO_MODEL));
  ASSERT_TRUE(rig.pipeline);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("final"), 1, patience));
  rig.pipeline->stop()->get();

  std::uint64_t last_diag = 0;
  EXPECT_EQ(rig.events.sequence(), (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start",
                                                            "vadEvent:speech_end", "final"}));
  int diagnostics = 0;
  for (const auto& e : rig.events.all()) {
    if (e["kind"] == "vadEvent") {
      EXPECT_EQ(e["vad_engine"], "silero");
    }
    if (e["kind"] == "final") expect_final_well_formed(e);
    if (e["kind"] == "sileroDiagnostic") {
      ++diagnostics;
      EXPECT_EQ(e["vad_engine"], "silero");
      const float p = e["p_speech"];
      EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
      if (last_diag) {
        EXPECT_GE(e["timestamp"].get<std::uint64_t>() - last_diag, 1000u);
      }
      last_diag = e["timestamp"];
    }
  }
  EXPECT_GE(diagnostics, 2);
}

// A loud tone, which the energy detector takes for speech throughout.
void tone(Scene& scene, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(seconds * scene.rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < scene.channels; ++c) scene.samples.push_back(0.3f * std::sin(float(i) * 0.05f));
  }
}

// A detector that gives a fixed decision per frame (then silence), to put
// the pipeline in situations a real voice reaches only now and then.
class ScriptedVad final : public Vad {
 public:
  explicit ScriptedVad(std::vector<VadOutcome> script) : script_(std::move(script)) {}
  VadOutcome process(std::span<const float>) override {
    return next_ < script_.size() ? script_[next_++] : VadOutcome::Silence;
  }
  void reset() override {}
  const char* engine_name() const override { return "silero"; }
  std::optional<float> latest_probability() const override { return std::nullopt; }
  const char* state_label() const override { return "scripted"; }
  void enable_trace() override {}
  std::vector<SileroTraceEvent> take_trace() override { return {}; }

 private:
  std::vector<VadOutcome> script_;
  std::size_t next_ = 0;
};

std::vector<VadOutcome> frames(std::initializer_list<std::pair<VadOutcome, int>> runs) {
  std::vector<VadOutcome> out;
  for (auto [outcome, n] : runs) out.insert(out.end(), static_cast<std::size_t>(n), outcome);
  return out;
}

VadFactory scripted(std::vector<VadOutcome> script) {
  return [script](const WorkerSettings&, const std::optional<std::filesystem::path>&) {
    return std::make_unique<ScriptedVad>(script);
  };
}

Scene quiet_16k(double seconds) {
  Scene scene;
  scene.rate = 16000;  // no resampler: frame n of the script is frame n of the audio
  scene.channels = 1;
  scene.pause(seconds);
  return scene;
}

TEST(Pipeline, ARepeatedEndDuringThePostRollIsOneEnd) {
  // The neural detector answers a frame that completes no window with its
  // previous decision, so an end is often followed by a second one.
  using O = VadOutcome;
  const auto script = frames({{O::Silence, 10}, {O::Speech, 15}, {O::SpeechEnd, 2}, {O::Silence, 3},
                              {O::SpeechEnd, 1}, {O::Silence, 100}});
  const Scene scene = quiet_16k(5.0);
  WhisperConfigDto config;
  config.vad_engine = "silero";
  Rig rig(scene, config, std::nullopt, scripted(script));
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.wait_audio(scene.seconds()));
  rig.pipeline->stop()->get();
  // 15 speech frames stay under a late final's minimum: no recognition runs.
  EXPECT_EQ(rig.events.sequence(),
            (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start", "vadEvent:speech_end"}));
}

TEST(Pipeline, PreRollAudioIsPartOfTheRecognisedUtterance) {
  // 16 frames of speech (7,680 samples) are too little for any final by
  // themselves; with a second of pre-roll in front of them (and the 7-frame
  // post-roll after) the utterance passes the 24,000 samples of a final at once.
  using O = VadOutcome;
  const auto script = frames({{O::Silence, 40}, {O::Speech, 16}, {O::SpeechEnd, 1}, {O::Silence, 200}});
  Scene scene;
  scene.rate = 16000;
  scene.channels = 1;
  tone(scene, 8.0);
  for (std::uint32_t pre_roll : {1000u, 0u}) {
    SCOPED_TRACE("preRollMs " + std::to_string(pre_roll));
    WhisperConfigDto config;
    config.vad_engine = "silero";
    config.silero = SileroTuningDto{};
    config.silero->pre_roll_ms = pre_roll;
    config.partial_emit_interval_ms = 60000;
    Rig rig(scene, config, std::nullopt, scripted(script));
    ASSERT_TRUE(rig.pipeline->start());
    ASSERT_TRUE(rig.wait_audio(scene.seconds()));
    rig.pipeline->stop()->get();
    std::vector<std::string> expected = {"stateChange:listening", "vadEvent:speech_start", "vadEvent:speech_end"};
    if (pre_roll) expected.push_back("final");
    EXPECT_EQ(rig.events.sequence(), expected);
    for (const auto& e : rig.events.all()) {
      if (e["kind"] != "final") continue;
      // It came at the end of the utterance, not after a grace period: the
      // buffer that was recognised held the pre-roll.
      std::uint64_t end = 0;
      for (const auto& v : rig.events.all())
        if (v["kind"] == "vadEvent" && v["event_type"] == "speech_end") end = v["timestamp"];
      EXPECT_LE(e["audio_end_ms"].get<std::uint64_t>() - end, 400u);
    }
  }
}

TEST(Pipeline, AnUnpluggedMicrophoneEndsTheRunVisibly) {
  Scene scene = quiet_16k(2.0);
  Rig rig(scene, WhisperConfigDto{});
  rig.source->unplug_after_blocks = 5;
  testing::LogCapture log({"songloft_pro::transcription::audio_capture", "songloft_pro::transcription::pipeline"});
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("error"), 1, 10s));
  EXPECT_EQ(rig.events.all().back().dump(),
            R"({"kind":"error","code":"audio_capture_failed","message":"The microphone stopped: No such device",)"
            R"("recoverable":false})");
  auto worker = rig.pipeline->stop();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->wait_for(5s), std::future_status::ready) << "the worker ended by itself";
  std::vector<std::string> errors;
  for (const auto& r : log.records())
    if (r.rfind("error ", 0) == 0) errors.push_back(r);
  EXPECT_EQ(errors, (std::vector<std::string>{"error songloft_pro::transcription::audio_capture [audio_capture] No such "
                                              "device; the capture has stopped"}));
}

TEST(Pipeline, AFailingWorkerIsReportedAndLogged) {
  Scene scene = quiet_16k(1.0);
  Rig rig(scene, WhisperConfigDto{}, std::nullopt,
          [](const WorkerSettings&, const std::optional<std::filesystem::path>&) -> std::unique_ptr<Vad> {
            throw std::bad_alloc();
          });
  testing::LogCapture log({"songloft_pro::transcription::pipeline"});
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("error"), 1, 10s));
  EXPECT_EQ(rig.events.all().back().dump(),
            R"({"kind":"error","code":"dictation_failed","message":"Dictation stopped: std::bad_alloc",)"
            R"("recoverable":false})");
  EXPECT_EQ(log.records(), (std::vector<std::string>{"error songloft_pro::transcription::pipeline [pipeline] the "
                                                     "dictation worker failed: std::bad_alloc"}));
  EXPECT_NO_THROW(rig.pipeline->stop()->get());
}

TEST(Pipeline, AShortUtteranceContinuedWithinTheGracePeriodKeepsItsSegment) {
  Scene scene;
  scene.pause(0.5).say("hello").pause(1.0).say("hello").pause(1.2);
  WhisperConfigDto config;
  config.silence_threshold_ms = 300;  // short hangover, so "hello" alone stays under 1.5 s
  config.partial_emit_interval_ms = 60000;
  Rig rig(scene, config);
  ASSERT_TRUE(rig.pipeline);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("final"), 1, patience));
  rig.pipeline->stop()->get();
  EXPECT_EQ(rig.events.sequence(),
            (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start", "vadEvent:speech_end",
                                      "vadEvent:speech_start", "vadEvent:speech_end", "final"}));
  std::uint64_t first_start = 0;
  for (const auto& e : rig.events.all()) {
    if (e["kind"] == "vadEvent" && !first_start) first_start = e["timestamp"];
    // The final covers both parts: it starts with the first one.
    if (e["kind"] == "final") {
      EXPECT_LE(e["audio_start_ms"].get<std::uint64_t>(), first_start + 40);
    }
  }
}

TEST(Pipeline, AfterTheGracePeriodOnlyEnoughSpeechGivesAFinal) {
  // 0.2 s (3,200 speech samples) and then 0.8 s (12,800): both stay under
  // 1.5 s of buffer with the 300 ms hangover, so both wait out the grace
  // period; only the second has the 8,000 speech samples for a late final.
  Scene scene;
  scene.pause(0.5);
  tone(scene, 0.2);
  scene.pause(2.6);
  tone(scene, 0.8);
  scene.pause(2.8);
  WhisperConfigDto config;
  config.silence_threshold_ms = 300;
  config.partial_emit_interval_ms = 60000;
  Rig rig(scene, config);
  ASSERT_TRUE(rig.pipeline);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("final"), 1, patience));
  rig.pipeline->stop()->get();
  EXPECT_EQ(rig.events.sequence(),
            (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start", "vadEvent:speech_end",
                                      "vadEvent:speech_start", "vadEvent:speech_end", "final"}));
  // The late final comes a grace period (2 s of worker time) after the end.
  std::uint64_t end = 0, final_at = 0;
  for (const auto& e : rig.events.all()) {
    if (e["kind"] == "vadEvent" && e["event_type"] == "speech_end") end = e["timestamp"];
    if (e["kind"] == "final") final_at = e["audio_end_ms"];
  }
  EXPECT_GE(final_at - end, 2000u);
  EXPECT_LE(final_at - end, 2300u);
}

TEST(Pipeline, TheListeningStateComesBeforeTheWorkersFirstEvent) {
  // A worker that is scheduled at once and races ahead of start() must still
  // find the interface told that dictation is listening.
  Scene scene;
  tone(scene, 2.0);
  EventLog* log = nullptr;
  auto eager = [&log](std::function<void()> f) {
    std::thread(std::move(f)).detach();
    log->wait_for([](const Json& e) { return e["kind"] == "vadEvent"; }, 1, 2s);
  };
  WhisperConfigDto config;
  config.partial_emit_interval_ms = 600000;
  Rig rig(scene, config, std::nullopt, nullptr, [&](std::function<void()> f) { eager(std::move(f)); });
  log = &rig.events;
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for([](const Json& e) { return e["kind"] == "vadEvent"; }, 1, patience));
  rig.pipeline.reset();
  const auto seq = rig.events.sequence();
  ASSERT_GE(seq.size(), 2u);
  EXPECT_EQ(seq[0], "stateChange:listening");
  EXPECT_EQ(seq[1], "vadEvent:speech_start");
}

TEST(Pipeline, ThirtySecondsOfSpeechForceAFinalAndANewSegment) {
  Scene scene;
  scene.rate = 16000;  // no resampler: exact frame counts
  scene.channels = 1;
  tone(scene, 31.0);
  WhisperConfigDto config;
  config.partial_emit_interval_ms = 600000;
  Rig rig(scene, config);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.events.wait_for(kind_is("final"), 1, patience));
  ASSERT_TRUE(rig.events.wait_for([](const Json& e) { return e["kind"] == "vadEvent"; }, 2, patience));
  // Stopping now would flush the new segment (over 1.5 s by then); dropping
  // the pipeline ends the run without another recognition pass.
  const auto seq = rig.events.sequence();
  rig.pipeline.reset();
  ASSERT_GE(seq.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + 4),
            (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start", "final", "vadEvent:speech_start"}));
  for (const auto& e : rig.events.all()) {
    // The forced final covers the 480,000 buffered samples: 30 s of worker
    // time after the segment started (the fake microphone's clock runs up to
    // one 120 ms block ahead of the frames being judged).
    if (e["kind"] == "final") {
      const auto span = e["audio_end_ms"].get<std::uint64_t>() - e["audio_start_ms"].get<std::uint64_t>();
      EXPECT_GE(span, 30000u);
      EXPECT_LE(span, 30240u);
    }
  }
}

TEST(Pipeline, StopMidUtteranceDeliversTheFinalBeforeTheWorkerEnds) {
  Scene scene;
  scene.pause(0.3).say("phrase").say("phrase");
  WhisperConfigDto config;
  config.partial_emit_interval_ms = 60000;
  Rig rig(scene, config);
  ASSERT_TRUE(rig.pipeline);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.wait_audio(0.3 + 2.2));
  auto worker = rig.pipeline->stop();
  EXPECT_EQ(rig.pipeline->state(), PipelineState::Ready);
  EXPECT_EQ(rig.host.stats->streams_open, 0);
  ASSERT_TRUE(worker);
  worker->get();
  EXPECT_EQ(rig.events.sequence(),
            (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start", "final"}));
  // A stopped pipeline starts again with the same model.
  ASSERT_TRUE(rig.pipeline->start());
  rig.pipeline->stop()->get();
}

TEST(Pipeline, StopWithLittleAudioGivesNoFinal) {
  Scene scene;
  scene.pause(0.3).say("hello").say("hello");
  WhisperConfigDto config;
  config.partial_emit_interval_ms = 60000;
  Rig rig(scene, config);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(rig.wait_audio(0.3 + 0.5));
  rig.pipeline->stop()->get();
  EXPECT_EQ(rig.events.sequence(), (std::vector<std::string>{"stateChange:listening", "vadEvent:speech_start"}));
}

TEST(Pipeline, StartRulesAndFailures) {
  Scene scene;
  scene.pause(0.1);
  Rig rig(scene, WhisperConfigDto{});
  ASSERT_TRUE(rig.pipeline->start());
  auto again = rig.pipeline->start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Cannot start from state Listening");
  rig.pipeline->stop()->get();

  rig.host.default_device.reset();
  auto no_device = rig.pipeline->start();
  ASSERT_FALSE(no_device);
  EXPECT_EQ(no_device.error(), "No audio input device available");
  EXPECT_EQ(rig.pipeline->state(), PipelineState::Ready);
  EXPECT_FALSE(rig.pipeline->stop());  // nothing runs

  // 16 kHz with chunkMs 0 would hand the worker empty chunks forever.
  Scene s16;
  s16.rate = 16000;
  s16.channels = 1;
  s16.pause(0.1);
  WhisperConfigDto zero;
  zero.chunk_ms = 0;
  Rig r16(s16, zero);
  auto z = r16.pipeline->start();
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error(), "Cannot start: chunkMs 0 gives no samples at 16000 Hz");
  EXPECT_EQ(r16.host.stats->streams_open, 0);
  EXPECT_EQ(r16.events.all().size(), 0u);
}

TEST(Pipeline, DiscardingAListeningPipelineEndsItsRun) {
  Scene scene;
  scene.pause(0.1);
  Rig rig(scene, WhisperConfigDto{});
  ASSERT_TRUE(rig.pipeline->start());
  EXPECT_EQ(rig.host.stats->streams_open, 1);
  rig.pipeline.reset();
  EXPECT_EQ(rig.host.stats->streams_open, 0);
}

TEST(WorkerSettings, FromConfig) {
  WhisperConfigDto c;
  auto s = WorkerSettings::from_config(c, 48000);
  EXPECT_EQ(s.chunk_len, 1440u);
  EXPECT_EQ(s.buffer_capacity, 480000u);
  EXPECT_EQ(s.pre_roll, 0u);
  EXPECT_EQ(s.post_roll, 0u);
  EXPECT_EQ(WorkerSettings::from_config(c, 44100).chunk_len, 1323u);
  c.vad_engine = "silero";
  s = WorkerSettings::from_config(c, 16000);
  EXPECT_EQ(s.chunk_len, 480u);
  EXPECT_EQ(s.pre_roll, 6400u);
  EXPECT_EQ(s.post_roll, 7u);
  c.silero = SileroTuningDto{};
  c.silero->post_roll_ms = 31;
  c.chunk_ms = 1;
  s = WorkerSettings::from_config(c, 999);
  EXPECT_EQ(s.post_roll, 2u);
  EXPECT_EQ(s.chunk_len, 0u);
}

TEST(RunInference, EmptyBufferIsSilentAndAPoisonedModelIsReported) {
  EventLog events;
  Clock clock;
  auto whisper = std::make_shared<PoisonMutex<std::optional<WhisperContext>>>();
  RollingBuffer empty(16);
  run_inference(empty, "id", clock.now(), "en", 1, whisper, events.sink(), true, clock);
  EXPECT_TRUE(events.all().empty());

  try {
    auto g = whisper->lock();
    throw std::runtime_error("recognition died holding the model");
  } catch (const std::runtime_error&) {
  }
  RollingBuffer some(16);
  some.append(std::vector<float>(8, 0.1f));
  run_inference(some, "id", clock.now(), "en", 1, whisper, events.sink(), false, clock);
  ASSERT_EQ(events.all().size(), 1u);
  EXPECT_EQ(events.all()[0].dump(),
            R"({"kind":"error","code":"inference_failed","message":"Whisper context lock poisoned","recoverable":false})");
}

TEST(SegmentId, IsALowerCaseVersion4Uuid) {
  const auto a = new_segment_id(), b = new_segment_id();
  EXPECT_TRUE(std::regex_match(a, uuid_v4)) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace songloft::transcription
