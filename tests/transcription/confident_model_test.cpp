// The confident test model stands in for a real one in latency tests and
// benchmarks. Those figures mean something only if a pass really is one
// encoder run plus a handful of decoder steps, under the decoding settings
// our two recognition paths use (temperature fall-back left on).
#include <gtest/gtest.h>
#include <whisper.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "speech/offline_transcription.h"
#include "speech_clips.h"
#include "transcription/whisper_context.h"

namespace songloft::transcription {
namespace {

std::size_t word_count(const std::string& text) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

struct Decoded {
  std::string text;
  int sampling_steps = 0;  // one per token chosen, fall-back passes included
};

Decoded decode(const char* model, const std::vector<float>& samples, bool single_segment, bool no_timestamps,
               const char* prompt, float logprob_thold = -1.0f) {
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  std::unique_ptr<whisper_context, decltype(&whisper_free)> ctx(
      whisper_init_from_file_with_params(model, cp), whisper_free);
  EXPECT_NE(ctx, nullptr);
  if (!ctx) return {};
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.n_threads = 2;
  p.language = "en";
  p.no_context = true;
  p.single_segment = single_segment;
  p.no_timestamps = no_timestamps;
  p.print_progress = false;
  p.temperature = 0.0f;
  p.initial_prompt = prompt;
  p.logprob_thold = logprob_thold;
  Decoded d;
  p.logits_filter_callback = [](whisper_context*, whisper_state*, const whisper_token_data*, int, float*, void* user) {
    ++static_cast<Decoded*>(user)->sampling_steps;
  };
  p.logits_filter_callback_user_data = &d;
  EXPECT_EQ(whisper_full(ctx.get(), p, samples.data(), static_cast<int>(samples.size())), 0);
  for (int i = 0; i < whisper_full_n_segments(ctx.get()); ++i) d.text += whisper_full_get_segment_text(ctx.get(), i);
  return d;
}

TEST(ConfidentModel, SaysItsTextAndStopsWithoutFallbackUnderEveryPromptShape) {
  const auto speech = testing::load_clip("phrase_16k");
  ASSERT_FALSE(speech.empty());
  const std::size_t words = word_count(SONGLOFT_CONFIDENT_TEXT);
  struct Case {
    const char* name;
    bool single_segment, no_timestamps;
    const char* prompt;
    int steps;  // the opening timestamp (unless suppressed), the words, end of text
  };
  const Case cases[] = {
      {"dictation: one segment with timestamps", true, false, nullptr, static_cast<int>(words) + 2},
      {"dictation with its prompt", true, false, "Song lyrics, verse and chorus.", static_cast<int>(words) + 2},
      {"segments with timestamps", false, false, nullptr, static_cast<int>(words) + 2},
      {"no timestamps", false, true, nullptr, static_cast<int>(words) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(SONGLOFT_CONFIDENT_MODEL, speech, c.single_segment, c.no_timestamps, c.prompt);
    EXPECT_EQ(d.text, std::string(" ") + SONGLOFT_CONFIDENT_TEXT);
    // A temperature fall-back would decode the window again and add steps.
    EXPECT_EQ(d.sampling_steps, c.steps);
  }
}

TEST(ConfidentModel, AFallbackWouldShowInTheStepCount) {
  // The count above is only a proof if it sees fall-backs. A threshold no
  // pass can meet sends the engine through all six temperatures; the model
  // is so sure that even at temperature 1 it says the same words.
  const auto speech = testing::load_clip("hello_16k");
  ASSERT_FALSE(speech.empty());
  const int words = static_cast<int>(word_count(SONGLOFT_CONFIDENT_TEXT));
  const Decoded d = decode(SONGLOFT_CONFIDENT_MODEL, speech, true, false, nullptr, 1.0f);
  EXPECT_EQ(d.sampling_steps, 6 * (words + 2));
  EXPECT_EQ(d.text, std::string(" ") + SONGLOFT_CONFIDENT_TEXT);
}

TEST(ConfidentModel, OurRecognitionPathsReturnItsText) {
  const auto speech = testing::load_clip("phrase_16k");
  ASSERT_FALSE(speech.empty());

  auto ctx = WhisperContext::from_file(SONGLOFT_CONFIDENT_MODEL);
  ASSERT_TRUE(ctx) << ctx.error();
  const WhisperContext dictation = std::move(*ctx).with_initial_prompt(std::string("Song lyrics, verse and chorus."));
  auto segments = dictation.transcribe(speech, "en", 2);
  ASSERT_TRUE(segments) << segments.error();
  ASSERT_EQ(segments->size(), 1u);
  EXPECT_EQ((*segments)[0].text, SONGLOFT_CONFIDENT_TEXT);

  for (const char* language : {"en", "auto"}) {
    SCOPED_TRACE(language);
    auto offline = transcribe_samples(SONGLOFT_CONFIDENT_MODEL, speech, language, std::nullopt);
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_EQ(offline->text, std::string(" ") + SONGLOFT_CONFIDENT_TEXT);
  }
}

}  // namespace
}  // namespace songloft::transcription
