#include "transcription/dictation_commands.h"

#include "app/commands.h"
#include "platform/cpu.h"
#include "platform/logging.h"

namespace songloft::transcription {

namespace {

constexpr const char* log_target = "songloft_pro::commands";

// A value out of range, as the page sent it.
Result<void> within(const char* name, const std::optional<std::uint32_t>& value, std::uint32_t low,
                    std::uint32_t high) {
  if (!value || (*value >= low && *value <= high)) return {};
  return err(std::string("Invalid dictation configuration: ") + name + " must be between " + std::to_string(low) +
             " and " + std::to_string(high) + " (got " + std::to_string(*value) + ")");
}

Result<void> emit_ready(DictationHost& host) {
  if (!host.emit) return {};
  return host.emit(TranscriptionEventDto{TranscriptionEventDto::StateChange{"ready"}});
}

}  // namespace

Result<void> check_dictation_config(const WhisperConfigDto& config) {
  // These size the worker's buffers when a run starts; a value from a broken
  // settings file would otherwise fail there, far from its cause. A chunk of
  // 0 would leave the worker polling forever without handing a sample on.
  if (auto ok = within("chunkMs", config.chunk_ms, 1, max_chunk_ms); !ok) return ok;
  if (auto ok = within("rollingBufferMs", config.rolling_buffer_ms, min_rolling_buffer_ms, max_rolling_buffer_ms); !ok)
    return ok;
  if (config.silero) {
    if (auto ok = within("silero.preRollMs", config.silero->pre_roll_ms, 0, max_pre_roll_ms); !ok) return ok;
  }
  return {};
}

Result<void> whisper_initialize(DictationHost& host, WhisperConfigDto config) {
  if (auto gate = host.processor_gate ? host.processor_gate() : ensure_transcription_supported(); !gate) {
    return err(gate.error());
  }
  if (auto valid = check_dictation_config(config); !valid) return err(valid.error());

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
