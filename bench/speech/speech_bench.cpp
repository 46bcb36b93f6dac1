// Times the host's own speech paths on files the driver script prepares:
//   bench_speech verify FILE              models::verify over FILE (digest will not match)
//   bench_speech transcribe MODEL WAV     transcribe_audio_local with that model (the whole
//                                         offline command: model load, WAV read, one pass)
//   bench_speech pass MODEL WAV THREADS   one dictation pass (WhisperContext::transcribe on a
//                                         loaded model), then the encoder/decoder split of a
//                                         pass with the same settings
//   bench_speech child PROGRAM ARGS...    runs another program (whisper.cpp's own tool) and
//                                         measures it the way the modes above measure ours
// Prints one line of key=value figures for the driver to compare. Wall time,
// the CPU time of the process (user + system) and its peak memory are given
// for every mode, so a busy machine shows as wall time that CPU time lacks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <spdlog/spdlog.h>
#include <whisper.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/blocking.h"
#include "platform/logging.h"
#include "speech/models.h"
#include "speech/offline_transcription.h"
#include "speech/wav_reader.h"
#include "transcription/whisper_context.h"

namespace fs = std::filesystem;
using namespace songloft;
using steady = std::chrono::steady_clock;

namespace {

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

double cpu_seconds(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double self_cpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return cpu_seconds(ru);
}

double self_peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// Segment text on one line, so the driver can tell whether two runs decoded alike.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

int child(char** argv) {
  const auto start = steady::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return 1;
  const double wall = seconds_since(start);
  std::printf("seconds=%.3f cpu=%.3f peak_mb=%.1f exit=%d\n", wall, cpu_seconds(ru), ru.ru_maxrss / 1024.0,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

int offline(const char* model, const char* wav_in) {
  // A scratch data folder whose models directory holds the model.
  const fs::path root = fs::temp_directory_path() / ("songloft-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "data" / "models");
  fs::create_symlink(fs::absolute(model), root / "data" / "models" / "ggml-bench.bin");
  const fs::path wav = root / "clip.wav";
  fs::copy_file(wav_in, wav);  // the command deletes it on success
  (void)init_logging(LogConfig{root / "logs", 1'000'000, 1, false});
  const double cpu0 = self_cpu();
  const auto start = steady::now();
  auto r = transcribe_audio_local(fixed_app_paths(root), thread_per_task_pool(),
                                  TranscribeRequest{wav.string(), "ggml-bench.bin", std::string("en"), std::nullopt});
  const double wall = seconds_since(start);
  const double cpu = self_cpu() - cpu0;
  shutdown_logging();
  fs::remove_all(root);
  if (!r) {
    std::printf("seconds=%.3f error=%s\n", wall, r.error().c_str());
    return 1;
  }
  std::printf("seconds=%.3f cpu=%.3f peak_mb=%.1f segments=%zu text=%s\n", wall, cpu, self_peak_mb(),
              r->segments.size(), one_line(r->text).c_str());
  return 0;
}

int pass(const char* model, const char* wav, int threads) {
  auto samples = read_wav_to_pcm(wav);
  if (!samples) {
    std::printf("error=%s\n", samples.error().c_str());
    return 1;
  }
  auto ctx = transcription::WhisperContext::from_file(model);
  if (!ctx) {
    std::printf("error=%s\n", ctx.error().c_str());
    return 1;
  }
  const double cpu0 = self_cpu();
  const auto start = steady::now();
  auto segments = ctx->transcribe(*samples, "en", static_cast<std::uint32_t>(threads));
  const double wall = seconds_since(start);
  const double cpu = self_cpu() - cpu0;
  if (!segments) {
    std::printf("error=%s\n", segments.error().c_str());
    return 1;
  }

  // The split, from one more pass with the same decoding settings straight
  // through the engine, timed at its own hooks: the encoder starts after the
  // spectrogram, and the first token choice comes once the encoder and the
  // prompt are through; the rest is decoding.
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  std::unique_ptr<whisper_context, decltype(&whisper_free)> raw(
      whisper_init_from_file_with_params_no_state(model, cp), whisper_free);
  if (!raw) {
    std::printf("error=cannot load %s\n", model);
    return 1;
  }
  // Every dictation pass sets up a decoding state of its own first.
  const auto state_start = steady::now();
  std::unique_ptr<whisper_state, decltype(&whisper_free_state)> state(whisper_init_state(raw.get()),
                                                                      whisper_free_state);
  const double state_setup = seconds_since(state_start);
  struct Marks {
    steady::time_point encoder, first_token;
    bool encoding = false, choosing = false;
    int steps = 0;
  } marks;
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.n_threads = threads;
  p.language = "en";
  p.no_context = true;
  p.single_segment = true;
  p.print_progress = false;
  p.temperature = 0.0f;
  p.encoder_begin_callback = [](whisper_context*, whisper_state*, void* user) {
    auto* m = static_cast<Marks*>(user);
    if (!m->encoding) m->encoder = steady::now();
    m->encoding = true;
    return true;
  };
  p.encoder_begin_callback_user_data = &marks;
  p.logits_filter_callback = [](whisper_context*, whisper_state*, const whisper_token_data*, int, float*, void* user) {
    auto* m = static_cast<Marks*>(user);
    if (!m->choosing) m->first_token = steady::now();
    m->choosing = true;
    ++m->steps;
  };
  p.logits_filter_callback_user_data = &marks;
  const auto split_start = steady::now();
  whisper_full_with_state(raw.get(), state.get(), p, samples->data(), static_cast<int>(samples->size()));
  const auto split_end = steady::now();
  const auto secs = [](steady::duration d) { return std::chrono::duration<double>(d).count(); };
  const double mel = secs(marks.encoder - split_start);
  const double encode = secs(marks.first_token - marks.encoder);
  const double decode = secs(split_end - marks.first_token);

  std::string text;
  for (const auto& s : *segments) text += s.text;
  std::printf("seconds=%.3f cpu=%.3f state=%.3f mel=%.3f encode=%.3f decode=%.3f steps=%d peak_mb=%.1f text=%s\n", wall,
              cpu, state_setup, mel, encode, decode, marks.steps, self_peak_mb(), one_line(text).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Figures only: the engine's narration of every load and pass would bury them.
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  spdlog::set_level(spdlog::level::warn);
  if (mode == "child" && argc > 2) return child(argv + 2);
  if (mode == "transcribe" && argc == 4) return offline(argv[2], argv[3]);
  if (mode == "pass" && argc == 5) return pass(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "verify" && argc == 3) {
    const auto size = fs::file_size(argv[2]);
    const ModelCatalogEntry entry{"bench.bin", models::catalog[2].sha256, size};
    const auto start = steady::now();
    auto r = verify_model(thread_per_task_pool(), argv[2], entry);
    std::printf("seconds=%.3f outcome=%s\n", seconds_since(start), r.ok() ? "ok" : r.error().c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: bench_speech verify FILE | transcribe MODEL WAV | pass MODEL WAV THREADS | child PROGRAM ARGS...\n");
  return 2;
}
