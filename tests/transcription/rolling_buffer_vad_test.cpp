/*
 * Pins down the sample ring and the loudness-based speech detector. The ring tests compare the raw
 * storage and write position as well as the snapshot, so a change of internal layout fails even
 * when the samples read back are right. The detector tests feed frames of 480 samples, 30 ms at 16
 * kHz, and follow the outcomes in order, since each answer depends on the frames before it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "transcription/rolling_buffer.h"
#include "transcription/vad.h"

namespace songloft::transcription {
namespace {

using V = std::vector<float>;

TEST(RollingBuffer, AppendWrapsAndSnapshotsOldestFirst) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<V> appends;
    V storage;
    std::size_t write_position;
    std::size_t filled;
    V snapshot;
  };
  // An append of at least the capacity replaces the storage from index 0 with its last samples,
  // wherever the position was. For {9} and then {1, 2, 3, 4}, writing sample by sample would leave
  // {4, 1, 2, 3} at position 1 instead. In the "wrap" row 4 lands at index 3 and 5 at index 0, so
  // the oldest sample sits at the write position, 1.
  const std::vector<Case> cases = {
      {"wrap", 4, {{1, 2, 3}, {4, 5}}, {5, 2, 3, 4}, 1, 4, {2, 3, 4, 5}},
      {"longer than capacity", 4, {{1, 2, 3, 4, 5, 6}}, {3, 4, 5, 6}, 0, 4, {3, 4, 5, 6}},
      {"not padded", 4, {{1, 2}}, {1, 2, 0, 0}, 2, 2, {1, 2}},
      {"exactly full wraps the position", 4, {{1, 2}, {3, 4}}, {1, 2, 3, 4}, 0, 4, {1, 2, 3, 4}},
      {"long append after a partial one", 4, {{9}, {1, 2, 3, 4}}, {1, 2, 3, 4}, 0, 4, {1, 2, 3, 4}},
      {"empty appends change nothing", 4, {{}, {7}, {}}, {7, 0, 0, 0}, 1, 1, {7}},
      {"zero capacity", 0, {{1, 2}}, {}, 0, 0, {}},
  };
  for (const auto& c : cases) {
    RollingBuffer b(c.capacity);
    for (const auto& a : c.appends) b.append(a);
    EXPECT_EQ(b.storage(), c.storage) << c.name;
    EXPECT_EQ(b.write_position(), c.write_position) << c.name;
    EXPECT_EQ(b.len(), c.filled) << c.name;
    EXPECT_EQ(b.snapshot(), c.snapshot) << c.name;
  }
}

TEST(RollingBuffer, ClearStartsAgainAtIndexZero) {
  RollingBuffer b(4);
  // Five samples in a ring of four leave the position at 1, so the clear has a position to move
  // back.
  b.append(V{1, 2, 3, 4, 5});
  b.clear();
  EXPECT_EQ(b.storage(), (V{0, 0, 0, 0}));
  EXPECT_EQ(b.len(), 0u);
  EXPECT_TRUE(b.snapshot().empty());
  b.append(V{8, 9});
  EXPECT_EQ(b.snapshot(), (V{8, 9}));
}

TEST(EnergyVad, ThresholdIsStrict) {
  EnergyVad vad(2500);
  EXPECT_EQ(vad.process(V(480, 0.01f)), VadOutcome::Silence);
  EXPECT_EQ(vad.state_label(), std::string("silence"));
  EXPECT_EQ(vad.process(V(480, 0.0101f)), VadOutcome::Speech);
  EXPECT_EQ(vad.state_label(), std::string("speech"));
  // Sign does not matter: loudness is RMS.
  EnergyVad other(2500);
  EXPECT_EQ(other.process(V(480, -0.02f)), VadOutcome::Speech);
}

TEST(EnergyVad, HangoverEndsTheUtteranceOnce) {
  EnergyVad vad(90);  // 3 frames
  ASSERT_EQ(vad.hangover_frames(), 3u);
  const V loud(480, 0.5f), quiet(480, 0.0f);
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);  // quiet before speech never ends anything
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  EXPECT_EQ(vad.process(loud), VadOutcome::Speech);
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  EXPECT_EQ(vad.process(quiet), VadOutcome::SpeechEnd);
  // The end is reported once; further quiet frames are plain silence until speech is heard again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vad.process(quiet), VadOutcome::Silence);
  // A loud frame in the middle of the hangover restarts the count.
  vad.process(loud);
  vad.process(quiet);
  vad.process(quiet);
  // Two quiet frames have passed. Had the count gone on, the next quiet frame would be the third
  // and end the utterance too early.
  EXPECT_EQ(vad.process(loud), VadOutcome::Speech);
  vad.process(quiet);
  vad.process(quiet);
  EXPECT_EQ(vad.process(quiet), VadOutcome::SpeechEnd);
}

TEST(EnergyVad, HangoverFramesRoundUp) {
  EXPECT_EQ(EnergyVad(2500).hangover_frames(), 84u);
  EXPECT_EQ(EnergyVad(30).hangover_frames(), 1u);
  EXPECT_EQ(EnergyVad(31).hangover_frames(), 2u);
  // 4294967295 / 30 is 143165576.5, rounded up. Adding 29 before the division in 32 bits would
  // wrap around and give 0.
  EXPECT_EQ(EnergyVad(0xFFFFFFFFu).hangover_frames(), 143165577u);
}

TEST(EnergyVad, ZeroThresholdEndsOnTheFirstQuietFrame) {
  EnergyVad vad(0);
  EXPECT_EQ(vad.process(V(480, 0.0f)), VadOutcome::Silence);
  EXPECT_EQ(vad.process(V(480, 0.5f)), VadOutcome::Speech);
  EXPECT_EQ(vad.process(V(480, 0.0f)), VadOutcome::SpeechEnd);
}

TEST(EnergyVad, ResetForgetsTheUtteranceAndAnswersAsTheEnergyEngine) {
  EnergyVad vad(60);
  vad.process(V(480, 0.5f));
  vad.process(V(480, 0.0f));
  vad.reset();
  EXPECT_EQ(vad.state_label(), std::string("silence"));
  // 60 ms is two frames and one was used before the reset, so a remembered utterance would answer
  // SpeechEnd here.
  EXPECT_EQ(vad.process(V(480, 0.0f)), VadOutcome::Silence);
  EXPECT_EQ(vad.process(V(480, 0.0f)), VadOutcome::Silence);
  EXPECT_EQ(vad.engine_name(), std::string("energy"));
  EXPECT_FALSE(vad.latest_probability());
  vad.enable_trace();
  // This engine has no probabilities to record, so the trace stays empty even when enabled and fed
  // a loud frame.
  vad.process(V(480, 0.5f));
  EXPECT_TRUE(vad.take_trace().empty());
}

}  // namespace
}  // namespace songloft::transcription
