#pragma once
// Reads a RIFF/WAVE file into what the speech engine takes: mono 32-bit float
// samples at 16 kHz.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/result.h"

namespace songloft {

inline constexpr std::uint32_t speech_sample_rate = 16000;

// Integer PCM of 8, 16, 24 or 32 bits, or 32-bit float, any channel count and
// rate. Only the first channel is kept; integers are scaled by
// 2^-(bits-1); other rates are resampled by linear interpolation. Samples the
// header promises but the file lacks read as 0.
// Errors: "Cannot read WAV file: {error}", "Invalid WAV: {error}".
Result<std::vector<float>> read_wav_to_pcm(const std::filesystem::path& path);

// The same, from bytes already in memory (errors are the "Invalid WAV" part only).
Result<std::vector<float>> decode_wav(std::span<const std::uint8_t> bytes);

// Linear interpolation from `rate` to 16 kHz, without a low-pass filter.
std::vector<float> resample_linear(const std::vector<float>& input, std::uint32_t rate);

}  // namespace songloft
