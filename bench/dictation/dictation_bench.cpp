// Dictation benchmark: prints figures, asserts nothing.
//
//   dictation_bench latency MODEL SILERO_MODEL CLIP_48K_STEREO.f32 THREADS LABEL [SECONDS,...]
//     For utterances of 3, 10 and 30 s (or the lengths given) with each detector, played in real
//     time through a fake microphone at 48 kHz stereo into a pipeline on
//     MODEL: the latency from the end of the voice to the "final" event,
//     beside the design's floor for it (the detector's trailing silence, the
//     post-roll, and one encoder pass measured here with the same model and
//     threads) and the goal; the final pass's processing time and how much
//     of it the encoder is; the number of partial passes. Then the worker's
//     CPU while it listens to 10 s of silence, and the peak memory.
//
//   dictation_bench spans MODEL SILERO_MODEL OUT_DIR CLIP.wav...
//     Real recordings (16 kHz mono WAV) fed to the pipeline as capture
//     blocks from a fake 16 kHz microphone, in lockstep with the worker (so
//     recognition time cannot shift or drop audio), once per detector. For
//     each clip and detector: the spans of the "speech_start"/"speech_end"
//     events and of the audio handed to each final recognition, in seconds
//     of the clip; the handed audio is written to OUT_DIR/NAME.DETECTOR.N.wav
//     for a recogniser to score.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <spdlog/spdlog.h>
#include <whisper.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../tests/transcription/test_support.h"
#include "platform/logging.h"
#include "speech/wav_reader.h"
#include "transcription/pipeline.h"

using namespace songloft;
using namespace songloft::transcription;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::vector<float> read_clip(const char* path) {
  std::vector<float> out;
  if (FILE* f = std::fopen(path, "rb")) {
    float buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double load_average() {
  double l = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = 0;
    std::fclose(f);
  }
  return l;
}

// ---- latency ---------------------------------------------------------------

struct Run {
  std::mutex m;
  std::condition_variable cv;
  int partials = 0;
  std::optional<steady::time_point> final_at;
  std::uint64_t processing_ms = 0;
};

struct WorkerThread {
  std::mutex m;
  std::optional<pthread_t> id;
};

double thread_cpu_seconds(pthread_t t) {
  clockid_t c;
  if (pthread_getcpuclockid(t, &c) != 0) return 0;
  timespec ts{};
  clock_gettime(c, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::shared_ptr<Pipeline> make_pipeline(const std::string& model, const std::string& silero, bool use_silero,
                                        unsigned threads, testing::FakeHost& host, Run& run,
                                        std::shared_ptr<WorkerThread> worker) {
  WhisperConfigDto config;
  config.threads = threads;
  if (use_silero) config.vad_engine = "silero";
  PipelineDeps deps;
  deps.open_capture = [&host](const std::optional<std::string>& id) { return AudioCapture::open(host, id); };
  deps.spawn = [worker](std::function<void()> f) {
    std::thread([worker, f = std::move(f)] {
      {
        std::lock_guard l(worker->m);
        worker->id = pthread_self();
      }
      f();
    }).detach();
  };
  auto p = Pipeline::create(
      model, use_silero ? std::optional<std::filesystem::path>(silero) : std::nullopt, config,
      [&run](const TranscriptionEventDto& e) -> Result<void> {
        std::lock_guard l(run.m);
        if (auto* f = std::get_if<TranscriptionEventDto::Final>(&e.event)) {
          if (!run.final_at) {
            run.final_at = steady::now();
            run.processing_ms = f->processing_ms;
          }
          run.cv.notify_all();
        } else if (std::holds_alternative<TranscriptionEventDto::Partial>(e.event)) {
          run.partials++;
        }
        return {};
      },
      deps);
  if (!p) {
    std::fprintf(stderr, "cannot build the pipeline: %s\n", p.error().c_str());
    std::exit(1);
  }
  return *p;
}

testing::FakeHost host_playing(std::vector<float> samples) {
  testing::FakeHost host;
  testing::FakeDeviceSpec d;
  d.name = "default";
  d.config = {2, 48000, SampleFormat::F32};
  d.source = std::make_shared<testing::FakeSource>();
  d.source->samples = std::move(samples);
  d.source->block_frames = 480;  // 10 ms blocks in real time
  host.default_device = d;
  return host;
}

// Seconds from the start of 48 kHz stereo `audio` to the end of its last
// 10 ms block that is not quiet: where the voice ends, whatever silence the
// speech synthesiser left at the end of the clip.
double voiced_end_seconds(const std::vector<float>& audio) {
  const std::size_t block = 480 * 2;
  for (std::size_t end = audio.size() / block * block; end >= block; end -= block) {
    double sum = 0;
    for (std::size_t i = end - block; i < end; ++i) sum += double(audio[i]) * audio[i];
    if (std::sqrt(sum / block) > 0.01) return double(end) / 2 / 48000;
  }
  return 0;
}

// One encoder pass (mel + encoder) on 3 s of audio, with the model and
// threads of the runs: the part of every recognition pass that no decoder
// confidence removes. Median of three.
double encoder_seconds(const std::string& model, unsigned threads) {
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  std::unique_ptr<whisper_context, decltype(&whisper_free)> ctx(
      whisper_init_from_file_with_params(model.c_str(), cp), whisper_free);
  if (!ctx) return NAN;
  std::vector<float> audio(48000, 0.0f);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(i * 0.05f);
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto t = steady::now();
    whisper_pcm_to_mel(ctx.get(), audio.data(), static_cast<int>(audio.size()), static_cast<int>(threads));
    whisper_encode(ctx.get(), 0, static_cast<int>(threads));
    times.push_back(std::chrono::duration<double>(steady::now() - t).count());
  }
  return median(times);
}

int latency(const std::string& model, const std::string& silero, const char* clip_path, unsigned threads,
            const std::string& label, const std::vector<double>& lengths) {
  const std::vector<float> clip = read_clip(clip_path);
  if (clip.empty()) {
    std::fprintf(stderr, "empty clip %s\n", clip_path);
    return 1;
  }
  const double encoder = encoder_seconds(model, threads);
  std::printf("dictation latency, %s: %s, %u threads, 48 kHz stereo fake microphone in real time, load %.2f\n",
              label.c_str(), model.c_str(), threads, load_average());
  std::printf("  one encoder pass here: %.0f ms; goal for end of voice -> final: <= 1700 ms (3 s utterance)\n",
              encoder * 1000);
  std::printf("  %-8s %-6s %14s %10s %11s %10s %9s\n", "detector", "speech", "voice->final", "floor", "final pass",
              "encoder", "partials");

  for (bool use_silero : {true, false}) {
    for (double seconds : lengths) {
      // 0.5 s of silence, the clip repeated to the length, 4 s of silence.
      std::vector<float> audio(48000 * 2 / 2, 0.0f);
      const std::size_t speech = static_cast<std::size_t>(seconds * 48000) * 2;
      for (std::size_t i = 0; i < speech; ++i) audio.push_back(clip[i % clip.size()]);
      const double voice_end = voiced_end_seconds(audio);
      audio.insert(audio.end(), 48000 * 2 * 4, 0.0f);

      auto host = host_playing(audio);
      Run run;
      auto worker = std::make_shared<WorkerThread>();
      auto p = make_pipeline(model, silero, use_silero, threads, host, run, worker);
      const auto started = steady::now();
      if (auto ok = p->start(); !ok) {
        std::fprintf(stderr, "start failed: %s\n", ok.error().c_str());
        return 1;
      }
      const auto voice_ended =
          started + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(voice_end));
      // The trailing silence each detector waits for before it calls the
      // utterance over, and the post-roll the pipeline adds after that.
      const double trailing = use_silero ? 0.700 : 2.520;
      const double post_roll = use_silero ? 0.210 : 0.0;
      std::unique_lock l(run.m);
      run.cv.wait_for(l, std::chrono::seconds(static_cast<int>(seconds) + 300), [&] { return run.final_at.has_value(); });
      const char* name = use_silero ? "silero" : "energy";
      if (!run.final_at) {
        std::printf("  %-8s %4.0f s  no final within the time limit\n", name, seconds);
      } else {
        const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(*run.final_at - voice_ended).count();
        std::printf("  %-8s %4.0f s %11lld ms %7.0f ms %8llu ms %7.0f ms %9d\n", name, seconds,
                    static_cast<long long>(latency), (trailing + post_roll + encoder) * 1000,
                    static_cast<unsigned long long>(run.processing_ms), encoder * 1000, run.partials);
      }
      l.unlock();
      if (auto w = p->stop()) w->get();
      std::fflush(stdout);
    }
  }

  for (bool use_silero : {false, true}) {
    auto host = host_playing(std::vector<float>(48000 * 2, 0.0f));
    Run run;
    auto worker = std::make_shared<WorkerThread>();
    auto p = make_pipeline(model, silero, use_silero, threads, host, run, worker);
    (void)p->start();
    std::this_thread::sleep_for(1s);
    pthread_t id;
    {
      std::lock_guard l(worker->m);
      id = *worker->id;
    }
    const double cpu0 = thread_cpu_seconds(id);
    std::this_thread::sleep_for(10s);
    const double cpu1 = thread_cpu_seconds(id);
    std::printf("  worker CPU listening to 10 s of silence (%s): %.1f%% of one core\n",
                use_silero ? "silero" : "energy", (cpu1 - cpu0) * 10.0);
    if (auto w = p->stop()) w->get();
  }

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("  peak memory (max RSS) of the process: %.1f MB\n", ru.ru_maxrss / 1024.0);
  return 0;
}

// ---- spans -----------------------------------------------------------------

// Worker time that follows the audio, one block per hand-over (as in the
// pipeline tests).
class AudioClock final : public Clock {
 public:
  void advance(std::size_t frames) { frames_ += frames; }
  steady::time_point now() const override {
    return base_ + std::chrono::nanoseconds(frames_.load() * 1'000'000'000ull / 16000);
  }
  std::uint64_t epoch_ms() const override { return 1'700'000'000'000ull + frames_.load() * 1000ull / 16000; }

 private:
  steady::time_point base_ = steady::now();
  std::atomic<std::uint64_t> frames_{0};
};

// The real detector, counting the frames it is asked about. Events are sent
// from the worker thread between two of its calls, so the count at an event
// is the frame that caused it.
class CountingVad final : public Vad {
 public:
  CountingVad(std::unique_ptr<Vad> inner, std::shared_ptr<std::atomic<std::size_t>> frames)
      : inner_(std::move(inner)), frames_(std::move(frames)) {}
  VadOutcome process(std::span<const float> f) override {
    ++*frames_;
    return inner_->process(f);
  }
  void reset() override { inner_->reset(); }
  const char* engine_name() const override { return inner_->engine_name(); }
  std::optional<float> latest_probability() const override { return inner_->latest_probability(); }
  const char* state_label() const override { return inner_->state_label(); }
  void enable_trace() override { inner_->enable_trace(); }
  std::vector<SileroTraceEvent> take_trace() override { return inner_->take_trace(); }

 private:
  std::unique_ptr<Vad> inner_;
  std::shared_ptr<std::atomic<std::size_t>> frames_;
};

bool write_wav(const fs::path& path, std::span<const float> samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float s : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767)));
  return static_cast<bool>(out);
}

int spans(const std::string& model, const std::string& silero, const fs::path& out_dir,
          const std::vector<std::string>& clips) {
  fs::create_directories(out_dir);
  constexpr std::size_t frame = WorkerSettings::frame;
  constexpr double tail_seconds = 4.0;  // silence after the clip, so the last utterance ends
  for (const auto& path : clips) {
    auto clip = read_wav_to_pcm(path);
    if (!clip) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), clip.error().c_str());
      return 1;
    }
    const std::string name = fs::path(path).stem().string();
    for (bool use_silero : {true, false}) {
      WhisperConfigDto config;
      config.threads = 2;
      if (use_silero) config.vad_engine = "silero";
      const WorkerSettings settings = WorkerSettings::from_config(config, 16000);

      auto clock = std::make_shared<AudioClock>();
      auto frames = std::make_shared<std::atomic<std::size_t>>(0);
      auto source = std::make_shared<testing::FakeSource>();
      source->samples = *clip;
      source->samples.insert(source->samples.end(), static_cast<std::size_t>(tail_seconds * 16000), 0.0f);
      source->block_frames = frame;
      source->on_block = [clock](std::size_t n) { clock->advance(n); };
      testing::FakeHost host;
      testing::FakeDeviceSpec d;
      d.name = "default";
      d.config = {1, 16000, SampleFormat::F32};
      d.source = source;
      host.default_device = d;

      // Frame numbers (1-based: the frame that caused the event) of the
      // events, in order, as "s" start, "e" end, "f" final.
      std::mutex m;
      std::condition_variable cv;
      std::vector<std::pair<char, std::size_t>> marks;
      PipelineDeps deps;
      deps.open_capture = [&host, source](const std::optional<std::string>& id) {
        auto c = AudioCapture::open(host, id);
        if (c) source->capture = c->get();
        return c;
      };
      deps.clock = clock;
      deps.make_vad = [frames](const WorkerSettings& s, const std::optional<fs::path>& p) -> std::unique_ptr<Vad> {
        return std::make_unique<CountingVad>(make_vad(s, p), frames);
      };
      auto p = Pipeline::create(
          model, use_silero ? std::optional<fs::path>(silero) : std::nullopt, config,
          [&](const TranscriptionEventDto& e) -> Result<void> {
            std::lock_guard l(m);
            if (auto* v = std::get_if<TranscriptionEventDto::VadEvent>(&e.event)) {
              marks.emplace_back(v->event_type == "speech_start" ? 's' : 'e', frames->load());
            } else if (std::holds_alternative<TranscriptionEventDto::Final>(e.event)) {
              marks.emplace_back('f', frames->load());
            }
            cv.notify_all();
            return {};
          },
          deps);
      if (!p) {
        std::fprintf(stderr, "cannot build the pipeline: %s\n", p.error().c_str());
        return 1;
      }
      if (auto ok = (*p)->start(); !ok) {
        std::fprintf(stderr, "start failed: %s\n", ok.error().c_str());
        return 1;
      }
      const std::size_t total_frames = source->samples.size() / frame;
      while (frames->load() < total_frames) std::this_thread::sleep_for(5ms);
      if (auto w = (*p)->stop()) w->get();

      // What each final recognised, rebuilt from the frame numbers the way
      // the worker fills its buffer: the pre-roll up to and including the
      // starting frame (or, without pre-roll, from the frame after it), to
      // the frame that ended the utterance (included when it was a
      // post-roll frame, not when the end came at once). A short utterance
      // continued within the grace period keeps its first start; one whose
      // grace period ran out without a final was dropped.
      const char* engine = use_silero ? "silero" : "energy";
      const double grace_frames = 2000.0 / 30 + settings.post_roll;
      bool open = false;  // a segment is being collected
      std::size_t open_start = 0;
      std::optional<std::size_t> last_end;
      std::string vad_spans, handed;
      std::size_t n = 0;
      std::optional<std::size_t> span_start;
      for (auto [kind, at] : marks) {
        if (kind == 's') {
          span_start = at;
          if (open && last_end && double(at - *last_end) > grace_frames) open = false;
          if (!open) open_start = at;
          open = true;
        } else if (kind == 'e') {
          last_end = at;
          char buf[64];
          std::snprintf(buf, sizeof buf, "%s%.2f-%.2f", vad_spans.empty() ? "" : ",",
                        span_start ? (*span_start - 1) * frame / 16000.0 : 0.0, (at - 1) * frame / 16000.0);
          vad_spans += buf;
          span_start.reset();
        } else if (kind == 'f' && open) {
          const std::size_t start_end = open_start * frame;  // end of the starting frame
          const std::size_t from = settings.pre_roll ? start_end - std::min(start_end, settings.pre_roll) : start_end;
          const std::size_t to = std::min((settings.post_roll ? at : at - 1) * frame, clip->size());
          if (to > from) {
            const fs::path wav = out_dir / (name + "." + engine + "." + std::to_string(n++) + ".wav");
            write_wav(wav, std::span<const float>(*clip).subspan(from, to - from));
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%.2f-%.2f", handed.empty() ? "" : ",", from / 16000.0, to / 16000.0);
            handed += buf;
          }
          open = false;
        }
      }
      std::printf("clip=%s detector=%s duration=%.2f vad=%s handed=%s finals=%zu\n", name.c_str(), engine,
                  clip->size() / 16000.0, vad_spans.empty() ? "none" : vad_spans.c_str(),
                  handed.empty() ? "none" : handed.c_str(), n);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Figures only: the engine's narration of every load and pass would bury them.
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  spdlog::set_level(spdlog::level::warn);
  if (mode == "latency" && argc >= 7) {
    std::vector<double> lengths;
    for (const char* p = argc > 7 ? argv[7] : "3,10,30"; *p != '\0';) {
      char* end = nullptr;
      lengths.push_back(std::strtod(p, &end));
      if (end == p) break;
      p = *end == ',' ? end + 1 : end;
    }
    return latency(argv[2], argv[3], argv[4], static_cast<unsigned>(std::atoi(argv[5])), argv[6], lengths);
  }
  if (mode == "spans" && argc >= 6) {
    return spans(argv[2], argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
  }
  std::fprintf(stderr,
               "usage: dictation_bench latency MODEL SILERO_MODEL CLIP_48K_STEREO.f32 THREADS LABEL [SECONDS,...]\n"
               "       dictation_bench spans MODEL SILERO_MODEL OUT_DIR CLIP.wav...\n");
  return 2;
}
