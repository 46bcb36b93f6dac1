#pragma once
// Voice-activity detection: the pipeline asks one detector about every 30 ms
// frame of 16 kHz audio through this interface.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace songloft::transcription {

enum class VadOutcome { Speech, Silence, SpeechEnd };

const char* to_string(VadOutcome outcome);

// One decision of the neural detector, kept for diagnostics.
struct SileroTraceEvent {
  std::string state;
  std::uint64_t counter = 0;
  float probability = 0;
  VadOutcome outcome = VadOutcome::Silence;

  bool operator==(const SileroTraceEvent&) const = default;
};

class Vad {
 public:
  virtual ~Vad() = default;
  virtual VadOutcome process(std::span<const float> frame) = 0;
  virtual void reset() = 0;
  virtual const char* engine_name() const = 0;
  virtual std::optional<float> latest_probability() const = 0;
  virtual const char* state_label() const = 0;
  virtual void enable_trace() = 0;
  virtual std::vector<SileroTraceEvent> take_trace() = 0;
};

// Judges frames by loudness: speech above an RMS of 0.01, and an utterance
// ends after `silence_threshold_ms` of quiet frames in a row.
class EnergyVad final : public Vad {
 public:
  static constexpr float threshold = 0.01f;
  static constexpr std::uint32_t frame_ms = 30;

  explicit EnergyVad(std::uint32_t silence_threshold_ms);

  VadOutcome process(std::span<const float> frame) override;
  void reset() override;
  const char* engine_name() const override { return "energy"; }
  std::optional<float> latest_probability() const override { return std::nullopt; }
  const char* state_label() const override { return speaking_ ? "speech" : "silence"; }
  void enable_trace() override {}
  std::vector<SileroTraceEvent> take_trace() override { return {}; }

  std::uint32_t hangover_frames() const { return hangover_frames_; }

 private:
  std::uint32_t hangover_frames_;
  std::uint32_t silence_count_ = 0;
  bool speaking_ = false;
};

// RMS of a frame, as a single-precision value.
float frame_rms(std::span<const float> frame);

}  // namespace songloft::transcription
