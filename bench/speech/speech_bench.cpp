// Times the host's own speech paths on files the driver script prepares:
//   bench_speech verify FILE            models::verify over FILE (digest will not match)
//   bench_speech transcribe MODEL WAV   transcribe_audio_local with that model
// Prints one line "seconds=<wall time>" for the driver to compare.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/blocking.h"
#include "platform/logging.h"
#include "speech/models.h"
#include "speech/offline_transcription.h"

namespace fs = std::filesystem;
using namespace songloft;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_speech verify FILE | transcribe MODEL WAV\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto start = std::chrono::steady_clock::now();
  std::string outcome;
  if (mode == "verify") {
    const auto size = fs::file_size(argv[2]);
    const ModelCatalogEntry entry{"bench.bin", models::catalog[2].sha256, size};
    auto r = verify_model(thread_per_task_pool(), argv[2], entry);
    outcome = r.ok() ? "ok" : r.error();
  } else if (mode == "transcribe" && argc == 4) {
    // A scratch data folder whose models directory holds the model.
    const fs::path root = fs::temp_directory_path() / ("songloft-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "data" / "models");
    fs::create_symlink(fs::absolute(argv[2]), root / "data" / "models" / "ggml-bench.bin");
    const fs::path wav = root / "clip.wav";
    fs::copy_file(argv[3], wav);  // the command deletes it on success
    (void)init_logging(LogConfig{root / "logs", 1'000'000, 1, false});
    auto r = transcribe_audio_local(fixed_app_paths(root), thread_per_task_pool(),
                                    TranscribeRequest{wav.string(), "ggml-bench.bin", std::string("en"), std::nullopt});
    outcome = r.ok() ? std::to_string(r->segments.size()) + " segment(s)" : r.error();
    shutdown_logging();
    fs::remove_all(root);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds=%.3f outcome=%s\n", seconds, outcome.c_str());
  return 0;
}
