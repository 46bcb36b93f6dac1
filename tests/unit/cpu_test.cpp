/*
 * Tests the gate that decides whether transcription may run on this processor. Hand-made feature
 * sets check the list of missing names and the message built from it, and a last test compares
 * live detection with the flags the kernel reports.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace songloft {
namespace {

// The starting point from which the cases switch features off. CpuFeatures{} is the opposite end,
// where every feature counts as missing.
CpuFeatures all_present() { return CpuFeatures{true, true, true, true, true, true}; }

TEST(CpuGate, NamesTheMissingFeaturesInFixedOrder) {
  struct Case {
    const char* label;
    CpuFeatures features;
    std::vector<std::string> missing;
    const char* message;
  };
  CpuFeatures no_f16c = all_present();
  no_f16c.f16c = false;
  CpuFeatures no_avx = all_present();
  // The fields are independent, so both are cleared here and the message has to name both.
  no_avx.avx = false;
  no_avx.avx2 = false;
  const Case cases[] = {
      {"only F16C", no_f16c, {"F16C"},
       "Voice transcription needs a processor with AVX2 (most made since 2013); this one lacks F16C."},
      {"AVX and AVX2", no_avx, {"AVX", "AVX2"},
       "Voice transcription needs a processor with AVX2 (most made since 2013); this one lacks AVX, AVX2."},
      {"everything", CpuFeatures{}, {"SSE4.2", "AVX", "AVX2", "BMI2", "FMA", "F16C"},
       "Voice transcription needs a processor with AVX2 (most made since 2013); this one lacks SSE4.2, AVX, AVX2, "
       "BMI2, FMA, F16C."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(missing_features(c.features), c.missing);
    auto gate = ensure_transcription_supported(c.features);
    ASSERT_FALSE(gate.ok());
    EXPECT_EQ(gate.error(), c.message);
  }
}

TEST(CpuGate, PassesWhenNothingIsMissing) {
  EXPECT_TRUE(missing_features(all_present()).empty());
  EXPECT_TRUE(ensure_transcription_supported(all_present()).ok());
}

// The kernel's own reading of the processor, which also drops the vector
// features whose registers it does not save.
std::set<std::string> kernel_cpu_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Returns at the first matching line, so only the first processor listed is read.
    if (line.rfind("flags", 0) != 0) continue;
    // The part after the colon is split at whitespace. If there were no colon, npos + 1 would wrap
    // to 0 and the whole line would be split.
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  // Reached when the file cannot be opened or has no such line; the caller then skips instead of
  // failing.
  return {};
}

TEST(CpuGate, DetectionAgreesWithTheKernel) {
  const auto flags = kernel_cpu_flags();
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo on this platform";
  const CpuFeatures f = detect_cpu_features();
  const std::pair<const char*, bool> seen[] = {
      {"sse4_2", f.sse4_2}, {"avx", f.avx}, {"avx2", f.avx2}, {"bmi2", f.bmi2}, {"fma", f.fma}, {"f16c", f.f16c},
  };
  // The comparison works both ways: claiming a feature the kernel does not list fails just like
  // overlooking one it does.
  for (const auto& [flag, detected] : seen) EXPECT_EQ(detected, flags.count(flag) == 1) << flag;
}

}  // namespace
}  // namespace songloft
