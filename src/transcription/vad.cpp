/*
 * Turns frame loudness into Speech, Silence and a single SpeechEnd per utterance. A loud frame
 * opens or extends the utterance, and a long enough run of quiet frames closes it.
 */
#include "transcription/vad.h"

#include <cmath>

namespace songloft::transcription {

const char* to_string(VadOutcome outcome) {
  switch (outcome) {
    case VadOutcome::Speech: return "Speech";
    case VadOutcome::Silence: return "Silence";
    case VadOutcome::SpeechEnd: return "SpeechEnd";
  }
  return "?";
}

float frame_rms(std::span<const float> frame) {
  if (frame.empty()) return 0.0f;
  // Summed in double: a float sum drifts upwards over 480 samples, enough to
  // lift a constant 0.01 frame above the (strict) 0.01 threshold.
  double sum = 0.0;
  for (float s : frame) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

// Rounds up to whole frames: 2500 ms gives 2529 / 30 = 84 frames, or 2520 ms.
EnergyVad::EnergyVad(std::uint32_t silence_threshold_ms)
    : hangover_frames_(static_cast<std::uint32_t>((std::uint64_t{silence_threshold_ms} + frame_ms - 1) / frame_ms)) {}

VadOutcome EnergyVad::process(std::span<const float> frame) {
  if (frame_rms(frame) > threshold) {
    silence_count_ = 0;
    speaking_ = true;
    return VadOutcome::Speech;
  }
  silence_count_ += 1;
  // Without speaking_, a long silence would report an end again and again. Quiet frames before the
  // limit already return Silence, although the utterance is still open.
  if (speaking_ && silence_count_ >= hangover_frames_) {
    speaking_ = false;
    silence_count_ = 0;
    return VadOutcome::SpeechEnd;
  }
  return VadOutcome::Silence;
}

void EnergyVad::reset() {
  silence_count_ = 0;
  speaking_ = false;
}

}  // namespace songloft::transcription
