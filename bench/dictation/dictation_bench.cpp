// Dictation benchmark: prints figures, asserts nothing.
//
// For utterances of 3, 10 and 30 s with each detector, played in real time
// through a fake microphone at 48 kHz into a pipeline on the given model:
// recognition time of the final pass (processing_ms), its real-time factor,
// the latency from the end of speech to the "final" event, and the number of
// partial passes. Then the worker's CPU use while it listens to 10 s of
// silence, and the peak memory of the process.
//
//   dictation_bench MODEL SILERO_MODEL SPEECH_CLIP_48K_STEREO.f32 [THREADS]
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "../../tests/transcription/test_support.h"
#include "platform/logging.h"
#include "transcription/pipeline.h"

using namespace songloft;
using namespace songloft::transcription;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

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
          run.final_at = steady::now();
          run.processing_ms = f->processing_ms;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: dictation_bench MODEL SILERO_MODEL CLIP_48K_STEREO.f32 [THREADS]\n");
    return 2;
  }
  const std::string model = argv[1], silero = argv[2];
  const unsigned threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 2;
  const std::vector<float> clip = read_clip(argv[3]);
  if (clip.empty()) {
    std::fprintf(stderr, "empty clip %s\n", argv[3]);
    return 1;
  }
  std::printf("dictation benchmark: model %s, %u threads, 48 kHz stereo fake microphone in real time\n",
              model.c_str(), threads);
  std::printf("%-8s %-7s %10s %8s %18s %9s\n", "detector", "speech", "final ms", "RTF", "end->final ms", "partials");

  for (bool use_silero : {false, true}) {
    for (double seconds : {3.0, 10.0, 30.0}) {
      // 0.5 s of silence, the clip repeated to the length, 4 s of silence.
      std::vector<float> audio(48000 * 2 / 2, 0.0f);
      const std::size_t speech = static_cast<std::size_t>(seconds * 48000) * 2;
      for (std::size_t i = 0; i < speech; ++i) audio.push_back(clip[i % clip.size()]);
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
      const auto speech_end = started + std::chrono::duration_cast<steady::duration>(
                                            std::chrono::duration<double>(0.5 + seconds));
      std::unique_lock l(run.m);
      run.cv.wait_for(l, std::chrono::seconds(static_cast<int>(seconds) + 120), [&] { return run.final_at.has_value(); });
      if (!run.final_at) {
        std::printf("%-8s %5.0f s  no final within the time limit\n", use_silero ? "silero" : "energy", seconds);
      } else {
        const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(*run.final_at - speech_end).count();
        std::printf("%-8s %5.0f s %10llu %8.3f %18lld %9d\n", use_silero ? "silero" : "energy", seconds,
                    static_cast<unsigned long long>(run.processing_ms), run.processing_ms / (seconds * 1000.0),
                    static_cast<long long>(latency), run.partials);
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
    std::printf("worker CPU listening to 10 s of silence (%s): %.1f%% of one core\n", use_silero ? "silero" : "energy",
                (cpu1 - cpu0) * 10.0);
    if (auto w = p->stop()) w->get();
  }

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory (max RSS): %.1f MB\n", ru.ru_maxrss / 1024.0);
  return 0;
}
