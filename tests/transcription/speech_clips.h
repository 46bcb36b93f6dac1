#pragma once
// Raw float clips made at build time by fixtures.cmake.
#include <cstdio>
#include <string>
#include <vector>

namespace songloft::transcription::testing {

inline std::vector<float> load_clip(const std::string& name) {
  const std::string path = std::string(SONGLOFT_SPEECH_DIR) + "/" + name + ".f32";
  std::vector<float> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    float buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

}  // namespace songloft::transcription::testing
