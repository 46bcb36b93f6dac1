/*
 * Reads the processor's feature bits, combines them with the register state the system has
 * enabled, and turns whatever is absent into a message for the user. Detection fills a plain
 * struct and the checks work on that struct, so they can be run with made-up features; the
 * overloads without arguments detect afresh on each call.
 */
#include "platform/cpu.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace songloft {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// xgetbv without requiring -mxsave for the whole file.
std::uint64_t read_xcr0() {
  std::uint32_t lo = 0, hi = 0;
  // ECX = 0 selects XCR0, returned in EDX:EAX. The instruction faults unless cpuid reports
  // OSXSAVE, so the caller must test that bit first.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}
#endif

}  // namespace

CpuFeatures detect_cpu_features() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Without leaf 1 everything stays false, as it does on processors other than x86.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool sse4_2 = ecx & (1u << 20);
  const bool fma = ecx & (1u << 12);
  const bool osxsave = ecx & (1u << 27);
  const bool avx = ecx & (1u << 28);
  const bool f16c = ecx & (1u << 29);

  // The YMM registers are usable only when the OS has enabled saving of the
  // SSE (bit 1) and AVX (bit 2) state; otherwise the first VEX instruction
  // faults, whatever cpuid claims.
  const bool ymm_enabled = osxsave && (read_xcr0() & 0x6) == 0x6;

  bool avx2 = false, bmi2 = false;
  unsigned max_leaf = __get_cpuid_max(0, nullptr);
  // Leaf 7 may be read only if the processor reports it; beyond the maximum, cpuid can return
  // another leaf's data and the bits would mean nothing.
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    avx2 = ebx & (1u << 5);
    bmi2 = ebx & (1u << 8);
  }

  f.sse4_2 = sse4_2;
  f.avx = avx && ymm_enabled;
  f.avx2 = avx2 && ymm_enabled;
  f.fma = fma && ymm_enabled;
  f.f16c = f16c && ymm_enabled;
  f.bmi2 = bmi2;  // scalar instructions: no register state involved
#endif
  return f;
}

std::vector<std::string> missing_features(const CpuFeatures& features) {
  // The table order is the order of names in the user's message.
  const std::pair<const char*, bool> table[] = {
      {"SSE4.2", features.sse4_2}, {"AVX", features.avx}, {"AVX2", features.avx2},
      {"BMI2", features.bmi2},     {"FMA", features.fma}, {"F16C", features.f16c},
  };
  std::vector<std::string> missing;
  for (const auto& [name, present] : table) {
    if (!present) missing.emplace_back(name);
  }
  return missing;
}

std::vector<std::string> missing_features() { return missing_features(detect_cpu_features()); }

Result<void> ensure_transcription_supported(const CpuFeatures& features) {
  const auto missing = missing_features(features);
  if (missing.empty()) return {};
  // With only AVX2 and FMA absent the list reads "AVX2, FMA" and the message ends "this one lacks
  // AVX2, FMA."
  std::string list;
  for (const auto& name : missing) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return err("Voice transcription needs a processor with AVX2 (most made since 2013); this one lacks " + list +
             ".");
}

Result<void> ensure_transcription_supported() { return ensure_transcription_supported(detect_cpu_features()); }

}  // namespace songloft
