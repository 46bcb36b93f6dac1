#include "cpu.h"

#include <gtest/gtest.h>

namespace songloft {
namespace {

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

TEST(CpuGate, RunningProcessorAgreesWithItsOwnFeatureList) {
  const auto missing = missing_features();
  const auto gate = ensure_transcription_supported();
  EXPECT_EQ(gate.ok(), missing.empty());
  // AVX2 implies AVX usable; a detector that saw one without the other
  // would be reading the wrong bits or skipping the OS check.
  const auto f = detect_cpu_features();
  if (f.avx2) {
    EXPECT_TRUE(f.avx);
  }
}

}  // namespace
}  // namespace songloft
