#pragma once
// Host log: every logger writes, at Info and above, to standard error and to
// a rotating "songloft-pro.log" in the per-user log directory. Loggers are
// named by module path ("songloft_pro::commands") and share the sinks, so a
// logger taken before init_logging starts writing once it runs.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

#include "platform/result.h"

namespace songloft {

inline constexpr const char* log_file_name = "songloft-pro.log";

struct LogConfig {
  std::filesystem::path directory;  // created if missing; empty: no log file
  std::size_t max_file_bytes = 1'000'000;
  std::size_t rotated_files = 5;  // songloft-pro.1.log ... songloft-pro.5.log
  bool to_stderr = true;
};

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// Opens the sinks. Calling it again replaces them (tests point it at a
// scratch folder). Fails only when the directory or file cannot be opened.
Result<void> init_logging(const LogConfig& config);

// Flushes and closes the sinks; records after this go nowhere until the next
// init_logging.
void shutdown_logging();

// Whether init_logging has run and shutdown_logging has not.
bool logging_active();

// Writes buffered records to disk. Records at Warn and above are flushed as
// they are written; the rest within about a second.
void flush_logs();

// The logger for a module-path target, created on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Records that the web view's console bridge forwards, target "webview".
void log_from_webview(LogLevel level, std::string_view message);

// Path of the live log file, for the log-folder command and tests.
std::filesystem::path log_file_path(const std::filesystem::path& directory);

}  // namespace songloft
