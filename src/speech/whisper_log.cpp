#include "speech/whisper_log.h"

#include <atomic>
#include <mutex>

#include <whisper.h>

#include "platform/logging.h"

namespace songloft {

namespace {

// The engine writes a line in pieces (level CONT continues the previous one),
// so text is gathered per thread until its newline.
struct Pending {
  std::string text;
  ggml_log_level level = GGML_LOG_LEVEL_INFO;
};
thread_local Pending pending;
thread_local std::string last_error;
std::atomic<WhisperLogFilter> installed_filter{nullptr};

void emit(ggml_log_level level, const std::string& line) {
  if (line.empty()) return;
  if (level == GGML_LOG_LEVEL_ERROR) last_error = line;
  if (WhisperLogFilter filter = installed_filter.load(std::memory_order_acquire)) {
    filter(level, line.c_str());
    return;
  }
  static const auto log = logger("songloft_pro::whisper");
  switch (level) {
    case GGML_LOG_LEVEL_ERROR:
      log->error("{}", line);
      break;
    case GGML_LOG_LEVEL_WARN: log->warn("{}", line); break;
    // The engine narrates every load and pass (about seven lines each);
    // at Info that would rotate the user's history out of the log file.
    default: log->debug("{}", line); break;
  }
}

void on_engine_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  if (level != GGML_LOG_LEVEL_CONT) {
    if (!pending.text.empty()) emit(pending.level, pending.text);
    pending.text.clear();
    pending.level = level;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      emit(pending.level, pending.text);
      pending.text.clear();
    } else {
      pending.text += *p;
    }
  }
}

}  // namespace

void route_whisper_log() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_engine_log, nullptr); });
}

void filter_whisper_log(WhisperLogFilter filter) {
  route_whisper_log();
  installed_filter.store(filter, std::memory_order_release);
}

std::string take_whisper_error(const std::string& fallback) {
  if (!pending.text.empty() && pending.level == GGML_LOG_LEVEL_ERROR) {
    emit(pending.level, pending.text);
    pending.text.clear();
  }
  std::string e = last_error.empty() ? fallback : last_error;
  last_error.clear();
  return e;
}

}  // namespace songloft
