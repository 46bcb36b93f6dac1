#pragma once
// Processor feature gate for the speech engine. The engine is built for
// AVX2-class processors; on older ones it would die on an illegal
// instruction, so the speech commands ask here first and hand the user a
// readable reason instead.
#include <string>
#include <vector>

#include "platform/result.h"

namespace songloft {

// The features the engine's build relies on, as seen by the running process.
// A vector feature counts only when the operating system also saves the
// registers it uses.
struct CpuFeatures {
  bool sse4_2 = false;
  bool avx = false;
  bool avx2 = false;
  bool bmi2 = false;
  bool fma = false;
  bool f16c = false;
};

// Asks the running processor (cpuid, and xgetbv for the register state).
CpuFeatures detect_cpu_features();

// Names of the required features that are absent, in the order
// "SSE4.2", "AVX", "AVX2", "BMI2", "FMA", "F16C".
std::vector<std::string> missing_features(const CpuFeatures& features);
std::vector<std::string> missing_features();

Result<void> ensure_transcription_supported(const CpuFeatures& features);
Result<void> ensure_transcription_supported();

}  // namespace songloft
