/*
 * Tests the path of recorded sound: device samples are mixed to mono, pushed into a fixed-size
 * ring and popped by a single consumer. Fake hosts stand in for sound hardware and count open
 * streams, so failed opens and stops can be shown to leave none behind. The read loop is driven on
 * its own thread by a scripted device, which lets the tests choose when waits, reads and
 * recoveries fail. A capture must be opened before its consumer is taken, and the consumer can
 * still be read after stop().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "test_support.h"
#include "transcription/audio_capture.h"
#include "transcription/capture_read_loop.h"

namespace songloft::transcription {
namespace {

using testing::FakeDeviceSpec;
using testing::FakeHost;
using testing::LogCapture;

TEST(Mixing, FloatFramesAreAveragedAndAPartialFrameDropped) {
  std::vector<float> mono;
  // Two channels give (0.2 + 0.4) / 2 = 0.3 and (1.0 + 0.0) / 2 = 0.5; the fifth sample has no
  // partner and is dropped.
  mix_f32(std::vector<float>{0.2f, 0.4f, 1.0f, 0.0f, 0.7f}, 2, mono);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.3f);
  EXPECT_FLOAT_EQ(mono[1], 0.5f);
  // The same vector is passed again: its old contents must be replaced, not added to, leaving one
  // frame of (0.1 + 0.2 + 0.6) / 3 = 0.3.
  mix_f32(std::vector<float>{0.1f, 0.2f, 0.6f}, 3, mono);
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_FLOAT_EQ(mono[0], 0.3f);
}

TEST(Mixing, SixteenBitSumsTruncateThenScaleBy32767) {
  struct Case {
    std::vector<std::int16_t> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  // The sum needs more than 16 bits: 32767 + 32767 = 65534 halves to 32767 and scales to 1.0.
  const std::vector<Case> cases = {
      {{1, 2}, 2, {1.0f / 32767.0f}},
      {{32767, 32767}, 2, {1.0f}},
      {{-32768, -32768}, 2, {-32768.0f / 32767.0f}},
      {{-1, -2}, 2, {-1.0f / 32767.0f}},  // -3 / 2 truncates toward zero
      {{5, 6, 7}, 2, {5.0f / 32767.0f}},  // odd length drops the last sample
      {{100}, 1, {100.0f / 32767.0f}},
  };
  for (const auto& c : cases) {
    std::vector<float> mono;
    mix_i16(c.in, c.channels, mono);
    ASSERT_EQ(mono.size(), c.out.size());
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.out[i]);
  }
  std::vector<float> mono;
  mix_i16(std::vector<std::int16_t>{-32768, -32768}, 2, mono);
  EXPECT_NEAR(mono[0], -1.00003f, 1e-5f);
}

TEST(SampleRing, AFullRingDropsTheNewestSamples) {
  auto q = std::make_shared<SampleQueue>(4);
  SampleProducer producer(q);
  SampleConsumer consumer(q);
  EXPECT_EQ(producer.push(std::vector<float>{1, 2, 3}), 3u);
  // One slot of the four is left, so only the 4 is stored; the return value tells the caller that
  // 5 and 6 were lost.
  EXPECT_EQ(producer.push(std::vector<float>{4, 5, 6}), 1u);
  std::vector<float> out(8);
  ASSERT_EQ(consumer.pop(out), 4u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{1, 2, 3, 4}));
}

FakeDeviceSpec device(std::optional<std::string> name, InputConfig config = {2, 48000, SampleFormat::F32}) {
  FakeDeviceSpec d;
  d.name = std::move(name);
  d.config = config;
  return d;
}

TEST(AudioCapture, OpensTheDefaultDeviceWithItsConfiguration) {
  FakeHost host;
  host.default_device = device("default", {2, 44100, SampleFormat::F32});
  auto capture = AudioCapture::open(host, std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ((*capture)->sample_rate(), 44100u);
  EXPECT_EQ((*capture)->channels(), 2u);
  EXPECT_EQ(host.stats->built_formats, std::vector<std::string>{"f32"});
  auto consumer = (*capture)->take_consumer();
  ASSERT_TRUE(consumer);
  // The ring has one reader, so a second take is refused instead of handing out another consumer.
  auto again = (*capture)->take_consumer();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Ring buffer consumer already taken");
  EXPECT_EQ(host.stats->streams_open, 1);
  (*capture)->stop();
  EXPECT_EQ(host.stats->streams_open, 0);
}

TEST(AudioCapture, NamedDeviceIsMatchedExactlyElseTheDefaultIsUsedWithAWarning) {
  FakeHost host;
  host.default_device = device("default");
  host.devices = {device(std::nullopt), device("hw:1"), device("USB Mic")};
  {
    LogCapture log({"songloft_pro::transcription::audio_capture"});
    auto capture = AudioCapture::open(host, std::string("USB Mic"));
    ASSERT_TRUE(capture);
    EXPECT_EQ(host.stats->opened, std::optional<std::string>("USB Mic"));
    EXPECT_TRUE(log.records().empty());
  }
  // A list without a match and a list that cannot be read must end the same way. The name differs
  // from "USB Mic" only in case, which is enough to miss.
  for (auto fail_enumeration : {false, true}) {
    if (fail_enumeration) host.enumeration_error = "enumeration broke";
    LogCapture log({"songloft_pro::transcription::audio_capture"});
    auto capture = AudioCapture::open(host, std::string("usb mic"));
    ASSERT_TRUE(capture);
    EXPECT_EQ(host.stats->opened, std::optional<std::string>("default"));
    EXPECT_EQ(log.records(), std::vector<std::string>{
                                 "warning songloft_pro::transcription::audio_capture [audio_capture] Requested device "
                                 "'usb mic' not found, falling back to default"});
  }
}

TEST(AudioCapture, OpenFailuresCarryTheirTextsAndLeaveNothingOpen) {
  struct Case {
    const char* name;
    std::optional<FakeDeviceSpec> spec;
    std::string error;
  };
  auto with = [](auto change) {
    FakeDeviceSpec d = device("default");
    change(d);
    return std::optional<FakeDeviceSpec>(d);
  };
  const std::vector<Case> cases = {
      {"no device", std::nullopt, "No audio input device available"},
      {"config", with([](auto& d) { d.config_error = "busy"; }), "Cannot get input config: busy"},
      {"f32 build", with([](auto& d) { d.f32_error = "bad format"; }), "build_input_stream: bad format"},
      {"i32 opened as i16 and refused", with([](auto& d) {
         // An I32 device goes down the 16-bit path, so it is the i16 error that shows.
         d.config.format = SampleFormat::I32;
         d.i16_error = "no S16";
       }),
       "build_input_stream (i16): no S16"},
      {"start", with([](auto& d) { d.play_error = "xrun"; }), "Failed to start audio stream: xrun"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.default_device = c.spec;
    auto capture = AudioCapture::open(host, std::nullopt);
    ASSERT_FALSE(capture) << c.name;
    EXPECT_EQ(capture.error(), c.error) << c.name;
    // In the start case the stream was already built, so the failed open has to close it again.
    EXPECT_EQ(host.stats->streams_open, 0) << c.name;
  }
}

TEST(AudioCapture, NonFloatDevicesAreOpenedAsSixteenBitAndMixed) {
  FakeHost host;
  auto d = device("default", {2, 16000, SampleFormat::I32});
  d.source = std::make_shared<testing::FakeSource>();
  d.source->samples = {0.5f, 0.5f, -0.25f, -0.25f};
  d.source->block_frames = 2;
  d.source->speed = 50;
  host.default_device = d;
  auto capture = AudioCapture::open(host, std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(host.stats->built_formats, std::vector<std::string>{"i16"});
  auto consumer = (*capture)->take_consumer();
  ASSERT_TRUE(consumer);
  while (consumer->available() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<float> out(2);
  ASSERT_EQ(consumer->pop(out), 2u);
  // The samples pass through 16 bits and lose their fraction: 0.5 * 32767 = 16383.5 becomes 16383,
  // and -0.25 * 32767 = -8191.75 becomes -8191.
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(static_cast<std::int16_t>(0.5f * 32767.0f)) / 32767.0f);
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(static_cast<std::int16_t>(-0.25f * 32767.0f)) / 32767.0f);
}

TEST(AudioCapture, NothingIsPushedAfterStop) {
  FakeHost host;
  auto d = device("default", {1, 16000, SampleFormat::F32});
  d.source = std::make_shared<testing::FakeSource>();
  d.source->samples = std::vector<float>(16000, 0.1f);
  d.source->block_frames = 160;
  d.source->speed = 4;
  host.default_device = d;
  auto capture = AudioCapture::open(host, std::nullopt);
  ASSERT_TRUE(capture);
  auto consumer = (*capture)->take_consumer();
  ASSERT_TRUE(consumer);
  while (consumer->available() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (*capture)->stop();
  // Samples already queued stay readable after stop; the pause gives a late push time to show up
  // as a changed count.
  const std::size_t after_stop = consumer->available();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(consumer->available(), after_stop);
  EXPECT_EQ(host.stats->streams_open, 0);
}

// A device in ALSA's terms whose calls follow a script: each step is what
// one wait (and the read after it) answers.
struct ScriptedPcm {
  struct Step {
    int wait;         // > 0 ready, 0 timed out, < 0 error
    long read = 480;  // frames, or an error
    int recover = 0;  // 0: recovered
  };
  std::vector<Step> steps;
  Step last;  // repeated once the script has run out
  std::size_t at = 0;
  int calls = 0;
  long frames = 0;

  const Step& step() const { return at < steps.size() ? steps[at] : last; }
  int wait(int) {
    ++calls;
    // The first wait stays on step 0 and each later one moves on, so the read and recover after a
    // wait see that same step.
    if (calls > 1) ++at;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return step().wait;
  }
  long read() {
    if (step().read > 0) frames += step().read;
    return step().read;
  }
  int recover(int) { return step().recover; }
  void restart() {}
  std::string describe(int e) { return e == -ENODEV ? "No such device" : "error " + std::to_string(e); }
};

// Runs the loop for at most `limit` and returns the errors it reported.
std::vector<StreamError> run_for(ScriptedPcm& pcm, std::chrono::milliseconds limit) {
  std::atomic<bool> quit{false};
  // The loop's thread fills this, and it is read only after join, so it needs no lock; quit is
  // atomic because both threads use it at once.
  std::vector<StreamError> errors;
  std::thread loop([&] { run_capture_loop(pcm, quit, [&](const StreamError& e) { errors.push_back(e); }); });
  std::this_thread::sleep_for(limit);
  quit = true;
  loop.join();
  return errors;
}

TEST(CaptureLoop, AVanishedDeviceIsReportedOnceAndEndsTheLoop) {
  // Unplugged: every wait fails and recovery is refused.
  ScriptedPcm gone{.steps = {{1}, {1}}, .last = {-ENODEV, 0, -ENODEV}};
  const auto errors = run_for(gone, std::chrono::milliseconds(500));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "No such device");
  EXPECT_TRUE(errors[0].fatal);
  // Two good reads of 480 frames came before the unplugging.
  EXPECT_EQ(gone.frames, 960);
  // Two ready waits and one failed wait make three calls; the bound leaves room for one more.
  EXPECT_LE(gone.calls, 4) << "the loop went on after the device was gone";
}

TEST(CaptureLoop, OverrunsRecoverButEndlessFailuresEndTheLoop) {
  // An overrun now and then is logged and reading goes on.
  ScriptedPcm overrun{.steps = {{1}, {1, -EPIPE}, {1}, {1, -EPIPE}}, .last = {1}};
  auto errors = run_for(overrun, std::chrono::milliseconds(200));
  // One error for each -EPIPE read. Good reads lie between them, so they do not add up to a fatal
  // run.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_FALSE(errors[0].fatal);
  EXPECT_FALSE(errors[1].fatal);
  // The script itself has only two good reads, so passing 2400 frames proves that reading went on
  // after both overruns.
  EXPECT_GT(overrun.frames, 480 * 5);

  // A device that claims to recover yet never delivers again.
  ScriptedPcm stuck{.steps = {}, .last = {1, -EIO, 0}};
  errors = run_for(stuck, std::chrono::milliseconds(500));
  // Each failed read is reported, and a recover that returns 0 does not reset the count; the
  // twentieth failure in a row is the fatal one.
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(capture_failures_in_a_row));
  EXPECT_TRUE(errors.back().fatal);
  EXPECT_EQ(errors.back().message, "error -5 (20 times in a row)");
}

}  // namespace
}  // namespace songloft::transcription
