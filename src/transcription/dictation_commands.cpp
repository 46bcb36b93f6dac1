#include "transcription/dictation_commands.h"

#include "commands.h"
#include "cpu.h"
#include "logging.h"

namespace songloft::transcription {

namespace {

constexpr const char* log_target = "songloft_pro::commands";

Result<void> emit_ready(DictationHost& host) {
  if (!host.emit) return {};
  return host.emit(TranscriptionEventDto{TranscriptionEventDto::StateChange{"ready"}});
}

}  // namespace

Result<void> whisper_initialize(DictationHost& host, WhisperConfigDto config) {
  if (auto gate = host.processor_gate ? host.processor_gate() : ensure_transcription_supported(); !gate) {
    return err(gate.error());
  }
  // A zero-length chunk would leave the worker polling forever without
  // ever handing a sample on; say so now rather than listen to nothing.
  if (config.chunk_ms && *config.chunk_ms == 0) {
    return err("Invalid dictation configuration: chunkMs must be at least 1 (got 0)");
  }

  if (host.env("SONGLOFT_DISABLE_SILERO") == std::optional<std::string>("1")) {
    if (config.uses_silero()) {
      logger(log_target)->warn(
          "[whisper_initialize] SONGLOFT_DISABLE_SILERO=1 active; forcing vadEngine='energy' (user preference was "
          "'silero')");
    }
    config.vad_engine = "energy";
  }

  auto model = resolve_model_path(host.paths, config);
  if (!model) return err(model.error());
  auto silero = resolve_silero_model_path(host.paths, config);

  // Loading takes seconds; the state stays unlocked meanwhile.
  auto pipeline = Pipeline::create(model->string(), std::move(silero), std::move(config), host.emit, host.deps);
  if (!pipeline) return err(pipeline.error());

  {
    auto guard = host.state.pipeline.lock();
    if (!guard) return err(guard.error());
    std::shared_ptr<Pipeline> old = std::move(**guard);
    if (old) old->discard();
    **guard = std::move(*pipeline);
  }
  return emit_ready(host);
}

Result<void> whisper_start(DictationHost& host) {
  auto guard = host.state.pipeline.lock();
  if (!guard) return err(guard.error());
  if (!**guard) return err("Whisper not initialized. Call whisper_initialize first.");
  return (**guard)->start();
}

Result<void> whisper_stop(DictationHost& host) {
  std::optional<std::future<void>> worker;
  {
    auto guard = host.state.pipeline.lock();
    if (!guard) return err(guard.error());
    if (**guard) worker = (**guard)->stop();
  }
  if (worker && worker->valid()) {
    // The worker runs its final flush before it ends, so the last "final"
    // is out before this command answers.
    try {
      worker->get();
    } catch (const std::future_error&) {
      return err("Failed to stop transcription drain task: the task was cancelled");
    } catch (const std::exception& e) {
      return err(std::string("Failed to stop transcription drain task: ") + e.what());
    }
  }
  return emit_ready(host);
}

Result<void> whisper_dispose(DictationHost& host) {
  auto guard = host.state.pipeline.lock();
  if (!guard) return err(guard.error());
  std::shared_ptr<Pipeline> pipeline = std::move(**guard);
  if (pipeline) pipeline->discard();
  return {};
}

}  // namespace songloft::transcription
