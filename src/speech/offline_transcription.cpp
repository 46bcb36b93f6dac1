/*
 * Turns a recorded clip into text with whisper on the CPU. A recording is first saved to a
 * uniquely named temporary file. The transcription command then checks the processor, the model
 * name and the model file before it decodes the audio, and runs decoding and inference as two
 * separate tasks on the blocking pool. Near-silent clips skip inference and give an empty result.
 * The audio file is removed only after success, so a failed attempt can be repeated with the same
 * path.
 */
#include "speech/offline_transcription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <whisper.h>

#include "platform/logging.h"
#include "speech/models.h"
#include "platform/utf8_text.h"
#include "speech/wav_reader.h"
#include "speech/whisper_log.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Counts every byte that is not a UTF-8 continuation byte (binary 10xxxxxx). "é" is stored as C3
// A9, and only C3 counts, giving 1. The input must be valid UTF-8 for the result to mean
// characters.
std::size_t char_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\n\r\f\v");
  return s.substr(first, last - first + 1);
}

struct ContextFree {
  void operator()(whisper_context* c) const { whisper_free(c); }
};
struct StateFree {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

}  // namespace

fs::path temp_audio_path() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise the file would land in the current
  // directory.
  const fs::path dir = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t nanos = 0;
  // A clock set before the epoch leaves nanos at 0, which avoids converting a negative remainder
  // to unsigned.
  if (since_epoch.count() > 0)
    nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                       1'000'000'000);
  // Two saves within the same clock tick would share a name; step past the
  // last one handed out so they never overwrite each other.
  static std::atomic<std::uint64_t> last{~std::uint64_t{0}};
  // When another thread changes last first, the exchange fails and reloads prev, so the loop
  // compares again with the newest value. A clash at 999999999 wraps to 0, keeping the number
  // below one second.
  std::uint64_t prev = last.load();
  do {
    if (nanos == prev) nanos = (nanos + 1) % 1'000'000'000;
  } while (!last.compare_exchange_weak(prev, nanos));
  // The first part is hexadecimal, so 255 nanoseconds in process 4242 gives "whisper-ff-4242.wav".
  // The process id keeps two running instances apart.
  return dir / fmt::format("whisper-{:x}-{}.wav", nanos, ::getpid());
}

Result<std::string> save_audio_temp(std::span<const std::uint8_t> audio_bytes) {
  const fs::path path = temp_audio_path();
  // Owner-only and never through a planted link: the folder is shared and
  // the recording is private.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err("Cannot create temp file: " + os_error(errno));
  std::size_t done = 0;
  // write may accept only part of the data, so done tracks the progress and the loop continues
  // from there. An empty recording skips the loop and leaves an empty file.
  while (done < audio_bytes.size()) {
    const ssize_t n = ::write(fd, audio_bytes.data() + done, audio_bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int e = errno;
      ::close(fd);
      return err("Write error: " + os_error(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides success as well.
  if (::close(fd) != 0) return err("Write error: " + os_error(errno));
  return lossy_path(path);
}

float clip_rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0;  // a float sum drifts over minutes of audio
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(static_cast<float>(sum / static_cast<double>(samples.size())));
}

Result<NativeTranscriptionResult> transcribe_samples(const std::string& model_path, const std::vector<float>& samples,
                                                     const std::string& language,
                                                     const std::optional<std::string>& initial_prompt) {
  route_whisper_log();
  static const auto log = logger("songloft_pro");
  (void)take_whisper_error("");  // forget errors of earlier calls on this thread

  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = false;
  cparams.flash_attn = false;
  std::unique_ptr<whisper_context, ContextFree> ctx(
      whisper_init_from_file_with_params_no_state(model_path.c_str(), cparams));
  if (!ctx) return err("Load model: " + take_whisper_error("failed to load " + model_path));
  // The context was loaded without a decoding state, so this one is passed to every later call.
  // Being declared after ctx, it is freed first.
  std::unique_ptr<whisper_state, StateFree> state(whisper_init_state(ctx.get()));
  if (!state) return err("Create state: " + take_whisper_error("failed to create a decoding state"));

  const float rms = clip_rms(samples);
  log->info("[whisper] transcribe_audio_local: {} samples ({:.2f}s at 16 kHz), lang={}, RMS={:.4f}", samples.size(),
            static_cast<double>(samples.size()) / 16000.0, language, rms);
  // This test comes after loading, so a broken model is reported even for a silent clip. Skipping
  // counts as success, with empty text and no segments.
  if (rms < silence_rms_threshold) {
    log->info(
        "[whisper] transcribe_audio_local: RMS={:.4f} below VAD threshold (0.01) — skipping whisper inference to "
        "prevent hallucination; returning empty result",
        rms);
    return NativeTranscriptionResult{};
  }

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.translate = false;
  params.no_context = true;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.temperature = 0.0f;
  // params keeps only a raw pointer to this text, so the string must live until inference has
  // finished. A prompt of nothing but whitespace is treated as no prompt.
  std::string prompt;
  if (initial_prompt) prompt = trimmed(*initial_prompt);
  if (!prompt.empty()) params.initial_prompt = prompt.c_str();
  if (language != "auto") params.language = language.c_str();

  const int rc = whisper_full_with_state(ctx.get(), state.get(), params, samples.data(), static_cast<int>(samples.size()));
  if (rc != 0) return err("Inference: " + take_whisper_error("whisper_full_with_state returned " + std::to_string(rc)));

  const int n = whisper_full_n_segments_from_state(state.get());
  log->info("[whisper] transcribe_audio_local: got {} segment(s)", n);
  NativeTranscriptionResult result;
  for (int i = 0; i < n; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
    // Any unreadable segment fails the whole call, and the segments gathered before it are
    // discarded.
    if (text == nullptr) return err("Missing segment " + std::to_string(i));
    std::string_view view(text);
    if (!is_valid_utf8(view)) return err("Seg text: segment " + std::to_string(i) + " is not valid UTF-8");
    // whisper counts time in units of 10 ms, so a value of 150 becomes 1500 ms.
    const std::int64_t start = whisper_full_get_segment_t0_from_state(state.get(), i) * 10;
    const std::int64_t end = whisper_full_get_segment_t1_from_state(state.get(), i) * 10;
    log->debug("[whisper]   segment {}: [{}ms–{}ms] {} chars", i, start, end, char_count(view));
    // Segments are joined without a separator, so any spacing between them must already be in
    // their text.
    result.text += view;
    result.segments.push_back(SegmentInfo{std::string(view), start, end});
  }
  log->info("[whisper] transcribe_audio_local: {} chars transcribed", char_count(result.text));
  return result;
}

Result<NativeTranscriptionResult> transcribe_audio_local(const AppPaths& app, const BlockingPool& pool,
                                                         const TranscribeRequest& request, const CpuFeatures& cpu) {
  if (auto ok = ensure_transcription_supported(cpu); !ok) return err(ok.error());
  auto dir = models_dir(app);
  if (!dir) return err(dir.error());
  // The name must be checked before it is joined to the directory, as it comes straight from the
  // request.
  auto name = models::checked_file_name(request.model_name);
  if (!name) return err(name.error());
  const fs::path model = *dir / *name;
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0)
    return err("Model '" + request.model_name + "' not downloaded — use download_whisper_model first");

  const std::string audio_path = request.audio_path;
  auto samples = run_blocking(pool, [audio_path]() -> Result<std::vector<float>> {
    auto s = read_wav_to_pcm(audio_path);
    if (!s) return err("Audio decode: " + s.error());
    return s;
  });
  if (!samples) return err(samples.error());

  const std::string language = request.language.value_or("auto");
  const std::string model_text = lossy_path(model);
  // Held through a shared pointer so that copying the task copies a pointer, not the audio: at
  // 16000 four-byte samples a second, ten minutes take 38.4 MB.
  auto shared = std::make_shared<std::vector<float>>(std::move(samples).value());
  const auto prompt = request.initial_prompt;
  auto result = run_blocking(pool, [model_text, shared, language, prompt] {
    return transcribe_samples(model_text, *shared, language, prompt);
  });
  if (!result) return err(result.error());
  std::error_code ec;
  fs::remove(request.audio_path, ec);  // a leftover temp file is harmless
  return result;
}

}  // namespace songloft
