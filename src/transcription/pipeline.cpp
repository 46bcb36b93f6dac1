/*
 * Runs live dictation: Pipeline opens the microphone and starts a worker, which turns the captured
 * samples into transcription events. The worker pops samples, cuts them into chunks, resamples
 * where needed and passes fixed-size frames to a voice detector. The detector's verdicts open,
 * extend and close an utterance in a rolling buffer, and run_inference transcribes that buffer
 * into partial and final events. Pipeline and worker share the Whisper model behind a mutex and a
 * one-way stop flag; utterance state belongs to the worker thread alone. Callers must serialise
 * calls on a Pipeline, since its own fields have no lock.
 */
#include "transcription/pipeline.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/logging.h"
#include "platform/panic.h"
#include "transcription/resampler.h"

namespace songloft::transcription {

namespace {

constexpr const char* log_target = "songloft_pro::transcription::pipeline";
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// Wall time for event timestamps; a system clock set before the epoch gives 0 rather than wrapping
// to a huge unsigned value.
std::uint64_t system_epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Truncates, so 1.9 ms counts as 1, and a negative span becomes 0.
template <class D>
std::uint64_t whole_ms(D d) {
  const auto ms = std::chrono::duration_cast<milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// An empty sink is allowed, and a sink's error is dropped: a listener that fails must not end the
// dictation run.
void emit_quietly(const EventSink& emit, TranscriptionEventDto::Variant event) {
  if (emit) (void)emit(TranscriptionEventDto{std::move(event)});
}

}  // namespace

const char* to_string(PipelineState state) { return state == PipelineState::Ready ? "Ready" : "Listening"; }

steady::time_point Clock::now() const { return steady::now(); }
std::uint64_t Clock::epoch_ms() const { return system_epoch_ms(); }

// Both ends share ownership of the flag, so the worker can still read it after the pipeline has
// sent the stop and dropped its sender.
std::pair<StopChannel::Sender, StopChannel::Receiver> StopChannel::create() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  return {Sender(flag), Receiver(flag)};
}

// One generator per thread, so no lock is needed. The masks overwrite the version and variant
// bits, which makes the third group start with 4 and the fourth with 8, 9, a or b.
std::string new_segment_id() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng(), lo = rng();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return out;
}

WorkerSettings WorkerSettings::from_config(const WhisperConfigDto& c, std::uint32_t device_rate) {
  WorkerSettings s;
  s.language = c.language_or_default();
  s.threads = c.threads_or_default();
  // Counted in samples at the device's rate, before resampling: 44100 Hz with 100 ms gives 4410.
  // The 64-bit product cannot wrap before the division. A low rate with a tiny chunk can round
  // down to 0, which Pipeline::start refuses.
  s.chunk_len = static_cast<std::size_t>(std::uint64_t{device_rate} * c.chunk_ms_or_default() / 1000);
  // From here on sizes are in 16 kHz samples, 16 per millisecond, so 30000 ms becomes 480000.
  s.buffer_capacity = static_cast<std::size_t>(std::uint64_t{c.rolling_buffer_ms_or_default()} * 16);
  s.partial_interval = milliseconds(c.partial_emit_interval_ms_or_default());
  s.silero_requested = c.uses_silero();
  const SileroTuningDto t = c.silero_or_default();
  if (s.silero_requested) {
    s.pre_roll = static_cast<std::size_t>(std::uint64_t{t.pre_roll_ms_or_default()} * 16);
    // Counted in 30 ms frames and rounded up, so that a short post-roll is not lost: 200 ms gives
    // 229 / 30 = 7 frames, 1 ms gives 1, and 0 stays 0, which ends an utterance at once.
    s.post_roll = static_cast<std::uint32_t>((std::uint64_t{t.post_roll_ms_or_default()} + 29) / 30);
  }
  s.silero.enter_threshold = t.enter_threshold_or_default();
  s.silero.exit_threshold = t.exit_threshold_or_default();
  s.silero.min_speech_ms = t.min_speech_ms_or_default();
  s.silero.min_silence_ms = t.min_silence_ms_or_default();
  s.silero.max_speech_ms = t.max_speech_ms_or_default();
  s.silence_threshold_ms = c.silence_threshold_ms_or_default();
  s.debug_overlay = c.debug_overlay_or_default();
  return s;
}

// Returns a detector in every case: a missing or unloadable Silero model costs a warning, not the
// run. The pre-roll and post-roll in the settings stay as they were derived for the requested
// engine, even after a fallback.
std::unique_ptr<Vad> make_vad(const WorkerSettings& s, const std::optional<std::filesystem::path>& silero_path) {
  auto log = logger(log_target);
  if (s.silero_requested) {
    if (!silero_path) {
      log->warn("[pipeline] vadEngine='silero' but no Silero model file is available; falling back to EnergyVad.");
    } else {
      auto vad = SileroVad::create(silero_path->string(), s.silero);
      if (vad) {
        log->info("[pipeline] VAD engine: Silero ({})", silero_path->string());
        return std::move(*vad);
      }
      log->warn("[pipeline] Silero init failed; falling back to EnergyVad: {}", vad.error());
    }
  }
  log->info("[pipeline] VAD engine: EnergyVad (silence_threshold_ms={})", s.silence_threshold_ms);
  return std::make_unique<EnergyVad>(s.silence_threshold_ms);
}

// Transcribes a copy of the whole buffer and leaves the buffer itself alone; clearing it is the
// caller's job. An empty buffer emits nothing, not even a final. It blocks the calling thread for
// the length of the inference.
void run_inference(const RollingBuffer& buffer, const std::string& segment_id, steady::time_point segment_started,
                   const std::string& language, std::uint32_t threads, const SharedWhisper& whisper,
                   const EventSink& emit, bool final, const Clock& clock) {
  const std::vector<float> samples = buffer.snapshot();
  if (samples.empty()) return;
  // Taken before the lock, so processing_ms includes any wait for another user of the model.
  const steady::time_point t0 = clock.now();
  const std::uint64_t now_ms = clock.epoch_ms();
  const std::uint64_t since_start = whole_ms(t0 - segment_started);
  // The segment's start is known only on the steady clock, so its wall time is found by counting
  // back: at epoch 1000000 ms with 2500 ms elapsed it is 997500. The comparison keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t audio_start_ms = now_ms > since_start ? now_ms - since_start : 0;

  // The guard lives until the function returns, so the result event is also emitted with the model
  // locked.
  auto guard = whisper->lock();
  if (!guard || !**guard) {
    emit_quietly(emit, TranscriptionEventDto::Error{"inference_failed", "Whisper context lock poisoned", false});
    return;
  }
  auto segments = (**guard)->transcribe(samples, language, threads);
  if (!segments) {
    emit_quietly(emit, TranscriptionEventDto::Error{"inference_failed", segments.error(), true});
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    if (i > 0) text += ' ';
    text += (*segments)[i].text;
  }
  const std::uint64_t audio_end_ms = clock.epoch_ms();
  const std::uint64_t processing_ms = whole_ms(clock.now() - t0);
  if (final) {
    TranscriptionEventDto::Final f;
    f.text = std::move(text);
    double sum = 0;
    for (const auto& s : *segments) {
      f.segments.push_back(SegmentDto{s.text, static_cast<double>(s.start_ms) / 1000.0,
                                      static_cast<double>(s.end_ms) / 1000.0, s.confidence});
      sum += s.confidence;
    }
    // Plain mean over segments, not weighted by length: 0.8 and 0.6 give 0.7. The divisor is at
    // least 1, so a result without segments reports 0 instead of dividing 0 by 0.
    f.confidence = sum / static_cast<double>(std::max<std::size_t>(segments->size(), 1));
    f.audio_start_ms = audio_start_ms;
    f.audio_end_ms = audio_end_ms;
    f.processing_ms = processing_ms;
    emit_quietly(emit, std::move(f));
  } else {
    emit_quietly(emit, TranscriptionEventDto::Partial{std::move(text), segment_id, audio_start_ms, audio_end_ms});
  }
}

namespace {

// The utterance state machine. Idle moves to in_speech_ on the first Speech frame; a SpeechEnd
// starts the post-roll, after which finish() either emits the final or, for a short buffer, waits
// in awaiting_resume_ for more speech until the grace period ends.
class Worker {
 public:
  Worker(WorkerContext ctx, std::uint32_t device_rate)
      : ctx_(std::move(ctx)),
        s_(ctx_.settings),
        clock_(*ctx_.clock),
        buffer_(s_.buffer_capacity),
        pre_roll_(s_.pre_roll) {
    vad_ = ctx_.make_vad ? ctx_.make_vad(s_, ctx_.silero_path) : make_vad(s_, ctx_.silero_path);
    engine_ = vad_->engine_name();
    // Looks at the engine really in use, so a fallback to the energy detector sends no Silero
    // diagnostics.
    diagnostics_ = s_.debug_overlay && engine_ == "silero";
    // The resampler is built for one fixed input length, which is why run() hands it exactly
    // chunk_len samples each time.
    if (device_rate != target_rate && s_.chunk_len > 0) {
      auto r = Resampler::create(device_rate, s_.chunk_len);
      if (r) {
        resampler_ = std::move(*r);
      } else {
        logger(log_target)->warn("[pipeline] resampler unavailable, audio passes at {} Hz: {}", device_rate, r.error());
      }
    }
    const auto start = clock_.now();
    segment_started_ = start;
    last_partial_at_ = start;
    last_diagnostic_at_ = start;
  }

  // Loops until a stop or a lost device, and flushes what was said in both cases. The stop flag is
  // looked at once per pass, so a running inference delays the reaction to it.
  void run(SampleConsumer& consumer, const StopChannel::Receiver& stop) {
    std::vector<float> pending;
    std::vector<float> chunk, resampled;
    const std::size_t read_limit = WorkerSettings::read_chunks * s_.chunk_len;
    while (true) {
      if (stop.stopped()) {
        stop_flush();
        return;
      }
      const std::size_t available = consumer.available();
      // The ring is checked again after the failure is seen, because samples may have arrived
      // since the first look. If some did, the loop sleeps once and the next pass reads them
      // before the run ends.
      if (available == 0 || s_.chunk_len == 0) {
        // The device is gone and its last samples are in: keep what was said,
        // then end the run visibly (the capture has logged why).
        if (auto failure = consumer.failure(); failure && consumer.available() == 0) {
          stop_flush();
          emit_quietly(ctx_.emit, TranscriptionEventDto::Error{"audio_capture_failed",
                                                               "The microphone stopped: " + *failure, false});
          return;
        }
        std::this_thread::sleep_for(WorkerSettings::idle_poll);
        continue;
      }
      // The cap bounds the work of one pass, so a large backlog cannot keep the loop from checking
      // for a stop.
      const std::size_t take = std::min(available, read_limit);
      const std::size_t old = pending.size();
      pending.resize(old + take);
      // Shrinks pending to what pop really delivered, so no zero-filled tail is taken for audio.
      pending.resize(old + consumer.pop(std::span<float>(pending).subspan(old, take)));
      std::size_t pos = 0;
      // With chunk_len 1600 and 4000 samples pending, two chunks are used, pos ends at 3200 and
      // 800 samples wait for the next pass. Erasing once after the loop avoids shifting the vector
      // for each chunk.
      while (pending.size() - pos >= s_.chunk_len) {
        chunk.assign(pending.begin() + static_cast<std::ptrdiff_t>(pos),
                     pending.begin() + static_cast<std::ptrdiff_t>(pos + s_.chunk_len));
        pos += s_.chunk_len;
        const std::vector<float>* audio = &chunk;
        if (resampler_ && resampler_->process(chunk, resampled)) audio = &resampled;
        for (std::size_t f = 0; f + WorkerSettings::frame <= audio->size(); f += WorkerSettings::frame) {
          handle_frame(std::span<const float>(*audio).subspan(f, WorkerSettings::frame));
        }
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
    }
  }

 private:
  void handle_frame(std::span<const float> f) {
    // Appended before the detector judges the frame, so with a pre-roll set, the frame that opens
    // an utterance reaches buffer_ through the pre-roll snapshot in on_speech.
    if (!in_speech_ && s_.pre_roll != 0) pre_roll_.append(f);
    const VadOutcome outcome = vad_->process(f);
    switch (outcome) {
      case VadOutcome::Speech: on_speech(f); break;
      case VadOutcome::Silence: on_silence(f); break;
      case VadOutcome::SpeechEnd:
        if (in_speech_ && end_announced_) {
          // The neural detector repeats its last decision on a frame that
          // completes no window; the utterance is already ending, and a
          // second end would restart the post-roll.
          on_silence(f);
        } else if (in_speech_) {
          emit_vad("speech_end");
          end_announced_ = true;
          post_roll_left_ = s_.post_roll;
          if (post_roll_left_ == 0) finish();
        }
        break;
    }
    if (diagnostics_) {
      const auto now = clock_.now();
      const auto p = vad_->latest_probability();
      // Without a probability yet, the timer is left alone and the next frame tries again.
      if (now - last_diagnostic_at_ >= WorkerSettings::diagnostic_spacing && p) {
        emit_quietly(ctx_.emit, TranscriptionEventDto::SileroDiagnostic{*p, vad_->state_label(), engine_, clock_.epoch_ms()});
        last_diagnostic_at_ = now;
      }
    }
  }

  void on_speech(std::span<const float> f) {
    if (!in_speech_) {
      // A resumed utterance keeps its id, start time, buffer and speech count; only a fresh one
      // resets them. Both announce "speech_start".
      if (!awaiting_resume_) {
        segment_started_ = clock_.now();
        segment_id_ = new_segment_id();
        buffer_.clear();
        buffer_.append(pre_roll_.snapshot());
        speech_samples_ = 0;
      } else {
        grace_started_.reset();
      }
      pre_roll_.clear();
      emit_vad("speech_start");
      awaiting_resume_ = false;
    } else {
      buffer_.append(f);
    }
    in_speech_ = true;
    end_announced_ = false;

    // Cuts endless speech into finals. No "speech_end" is sent here; the next Speech frame opens a
    // new segment with a new id and another "speech_start".
    if (buffer_.len() >= WorkerSettings::forced_end) {
      inference(true);
      buffer_.clear();
      pre_roll_.clear();
      vad_->reset();
      in_speech_ = false;
    }
    // Counts frames judged as speech, without pre-roll or silence, so that a short utterance can
    // later be weighed by its real speech.
    speech_samples_ += WorkerSettings::frame;

    if (buffer_.len() >= WorkerSettings::partial_minimum) {
      // The gap grows with the cost of inference: if the last partial took 900 ms and the interval
      // is 500 ms, the next waits 900 ms plus the margin. This leaves the worker time to catch up
      // with the ring.
      const auto spacing =
          std::max<steady::duration>(last_partial_duration_ + WorkerSettings::partial_margin, s_.partial_interval);
      if (clock_.now() - last_partial_at_ >= spacing) {
        const auto t = clock_.now();
        inference(false);
        last_partial_duration_ = clock_.now() - t;
        last_partial_at_ = clock_.now();
      }
    }
  }

  void on_silence(std::span<const float> f) {
    if (in_speech_) {
      buffer_.append(f);
      if (post_roll_left_ > 0) {
        post_roll_left_ -= 1;
        if (post_roll_left_ == 0) finish();
      }
    } else if (awaiting_resume_ && grace_started_ && clock_.now() - *grace_started_ >= WorkerSettings::grace_period) {
      // The speaker did not resume in time. Enough speech still earns a final; less is dropped
      // without an event, as a likely noise.
      if (speech_samples_ >= WorkerSettings::late_final_minimum) inference(true);
      buffer_.clear();
      grace_started_.reset();
      awaiting_resume_ = false;
      speech_samples_ = 0;
    }
  }

  void finish() {
    // Too short to transcribe yet: buffer_ is kept and the grace period starts, so a brief pause
    // after a word does not split the utterance.
    if (buffer_.len() < WorkerSettings::partial_minimum) {
      awaiting_resume_ = true;
      grace_started_ = clock_.now();
    } else {
      inference(true);
      buffer_.clear();
      grace_started_.reset();
      awaiting_resume_ = false;
      speech_samples_ = 0;
    }
    pre_roll_.clear();
    in_speech_ = false;
    end_announced_ = false;
  }

  // Last chance for a final before the worker ends. During speech or post-roll the buffer's length
  // decides; in the grace period the count of speech samples does.
  void stop_flush() {
    const bool late = awaiting_resume_ && speech_samples_ >= WorkerSettings::late_final_minimum;
    if (in_speech_ ? (buffer_.len() >= WorkerSettings::partial_minimum || late) : late) inference(true);
  }

  void inference(bool final) {
    run_inference(buffer_, segment_id_, segment_started_, s_.language, s_.threads, ctx_.whisper, ctx_.emit, final,
                  clock_);
  }

  void emit_vad(const char* type) {
    // The 1.0 is a constant, not the detector's probability.
    emit_quietly(ctx_.emit, TranscriptionEventDto::VadEvent{type, clock_.epoch_ms(), 1.0f, engine_});
  }

  // Must stay the first member: s_ and clock_ refer into it, and the buffers are sized from s_,
  // all in declaration order.
  WorkerContext ctx_;
  const WorkerSettings& s_;
  const Clock& clock_;
  std::unique_ptr<Vad> vad_;
  std::string engine_;
  bool diagnostics_ = false;
  std::unique_ptr<Resampler> resampler_;
  RollingBuffer buffer_;
  RollingBuffer pre_roll_;

  bool in_speech_ = false;
  bool end_announced_ = false;  // "speech_end" sent, post-roll running
  bool awaiting_resume_ = false;
  std::optional<steady::time_point> grace_started_;
  std::uint32_t post_roll_left_ = 0;
  std::size_t speech_samples_ = 0;
  std::string segment_id_;
  steady::time_point segment_started_;
  steady::time_point last_partial_at_;
  steady::duration last_partial_duration_{0};
  steady::time_point last_diagnostic_at_;
};

}  // namespace

void drain_loop(SampleConsumer consumer, std::uint32_t device_rate, WorkerContext context,
                StopChannel::Receiver stop) {
  // Worker dereferences the clock while it is being constructed, so the default has to be in place
  // first.
  if (!context.clock) context.clock = std::make_shared<Clock>();
  Worker worker(std::move(context), device_rate);
  worker.run(consumer, stop);
}

Result<std::shared_ptr<Pipeline>> Pipeline::create(const std::string& model_path,
                                                   std::optional<std::filesystem::path> silero_path,
                                                   WhisperConfigDto config, EventSink emit, PipelineDeps deps) {
  auto ctx = WhisperContext::from_file(model_path);
  if (!ctx) return err(ctx.error());
  std::shared_ptr<Pipeline> p(new Pipeline());
  // The prompt is read here, before config is moved into the pipeline below.
  p->whisper_ = std::make_shared<PoisonMutex<std::optional<WhisperContext>>>(
      std::optional<WhisperContext>(std::move(*ctx).with_initial_prompt(config.initial_prompt)));
  p->emit_ = std::move(emit);
  p->config_ = std::move(config);
  p->silero_path_ = std::move(silero_path);
  // Defaults are filled in once so that start() can call these unchecked. make_vad may stay empty,
  // as the worker checks it.
  if (!deps.open_capture) deps.open_capture = [](const std::optional<std::string>& d) { return AudioCapture::open(d); };
  if (!deps.spawn) deps.spawn = [](std::function<void()> f) { std::thread(std::move(f)).detach(); };
  if (!deps.clock) deps.clock = std::make_shared<Clock>();
  p->deps_ = std::move(deps);
  return p;
}

Pipeline::~Pipeline() { discard(); }

// Everything that can be refused is checked before a member changes, so an error return leaves the
// pipeline Ready and closes the newly opened device.
Result<void> Pipeline::start() {
  if (state_ != PipelineState::Ready) return err(std::string("Cannot start from state ") + to_string(state_));
  auto capture = deps_.open_capture(config_.device_id);
  if (!capture) return err(capture.error());
  const std::uint32_t rate = (*capture)->sample_rate();
  WorkerSettings settings = WorkerSettings::from_config(config_, rate);
  if (settings.chunk_len == 0) {
    return err("Cannot start: chunkMs " + std::to_string(config_.chunk_ms_or_default()) + " gives no samples at " +
               std::to_string(rate) + " Hz");
  }
  auto [sender, receiver] = StopChannel::create();
  auto consumer = (*capture)->take_consumer();
  if (!consumer) return err(consumer.error());
  stop_sender_.reset();
  stop_sender_.emplace(std::move(sender));
  if (capture_) capture_->stop();
  capture_ = std::move(*capture);

  // The worker gets its own copies and shared references, so it never touches the Pipeline, which
  // may be destroyed while it still runs.
  WorkerContext ctx{std::move(settings), whisper_, silero_path_, emit_, deps_.clock, deps_.make_vad};
  // std::function needs a copyable target and packaged_task can only be moved, hence the
  // shared_ptr. The sink is captured a second time because ctx has been moved away by the time a
  // failure is reported.
  auto task = std::make_shared<std::packaged_task<void()>>(
      [consumer = std::move(*consumer), rate, ctx = std::move(ctx), receiver = std::move(receiver),
       emit = emit_]() mutable {
        ScopedSignalStack signal_stack;
        // Nobody may ever wait on this task (a discarded pipeline drops it),
        // so a failure is reported here or not at all.
        std::string failure;
        try {
          drain_loop(std::move(consumer), rate, std::move(ctx), std::move(receiver));
          return;
        } catch (const std::exception& e) {
          failure = e.what();
        } catch (...) {
          failure = "unknown failure";
        }
        logger(log_target)->error("[pipeline] the dictation worker failed: {}", failure);
        emit_quietly(emit, TranscriptionEventDto::Error{"dictation_failed", "Dictation stopped: " + failure, false});
      });
  // Becomes ready when the task returns, also after a caught failure. A worker that ends by itself
  // does not change state_; it stays Listening until stop().
  worker_ = task->get_future();
  // Announced before the worker runs: its first speech event must never
  // reach the interface ahead of the state it belongs to.
  state_ = PipelineState::Listening;
  emit_quietly(emit_, TranscriptionEventDto::StateChange{"listening"});
  deps_.spawn([task] { (*task)(); });
  return {};
}

// Does not wait: the caller gets the future and can wait for the final flush without holding its
// lock. Without a run in progress it returns nothing.
std::optional<std::future<void>> Pipeline::stop() {
  if (stop_sender_) stop_sender_->send();
  stop_sender_.reset();
  if (capture_) capture_->stop();
  capture_.reset();
  std::optional<std::future<void>> worker = std::move(worker_);
  // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
  worker_.reset();
  state_ = PipelineState::Ready;
  return worker;
}

// Like stop(), but nobody waits for the worker. Dropping a packaged_task's future does not block,
// so the worker finishes by itself and its last events may come after this returns. Repeated calls
// do nothing more.
void Pipeline::discard() {
  if (stop_sender_) stop_sender_->send();
  stop_sender_.reset();
  if (capture_) capture_->stop();
  capture_.reset();
  worker_.reset();
}

}  // namespace songloft::transcription
