#include "platform/logging.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace songloft {

namespace {

constexpr auto level_filter = spdlog::level::info;

// Upper-case level names: INFO, WARN, ERROR (spdlog's %l writes "warning").
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace: name = "TRACE"; break;
      case spdlog::level::debug: name = "DEBUG"; break;
      case spdlog::level::info: name = "INFO"; break;
      case spdlog::level::warn: name = "WARN"; break;
      case spdlog::level::err: name = "ERROR"; break;
      case spdlog::level::critical: name = "CRITICAL"; break;
      default: name = "OFF"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  f->add_flag<UpperLevelFlag>('*');
  f->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ][%n][%*] %v");
  return f;
}

struct LogState {
  std::mutex mutex;
  // One fan-out sink for every logger; init and shutdown swap what is behind
  // it, so loggers never need to be rebuilt.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> shared = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  bool flusher_started = false;
  std::atomic<bool> active{false};
};

// Never destroyed: crash handlers and late static destructors may still log.
LogState& state() {
  static LogState* s = new LogState();
  return *s;
}

std::shared_ptr<spdlog::logger> logger_locked(LogState& s, std::string_view target) {
  if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target), s.shared);
  l->set_level(level_filter);
  l->flush_on(spdlog::level::warn);
  s.loggers.emplace(std::string(target), l);
  return l;
}

}  // namespace

std::filesystem::path log_file_path(const std::filesystem::path& directory) { return directory / log_file_name; }

Result<void> init_logging(const LogConfig& config) {
  std::vector<spdlog::sink_ptr> sinks;
  if (config.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  // Without a directory (none could be determined) the host logs to
  // standard error alone.
  if (!config.directory.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.directory, ec);
    if (ec) return err("Cannot create log directory " + config.directory.string() + ": " + ec.message());
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          log_file_path(config.directory).string(), config.max_file_bytes, config.rotated_files));
    } catch (const spdlog::spdlog_ex& e) {
      return err(std::string("Cannot open log file: ") + e.what());
    }
  }
  for (auto& sink : sinks) {
    sink->set_level(level_filter);
    sink->set_formatter(make_formatter());
  }

  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.shared->flush();
  s.shared->set_sinks(std::move(sinks));
  s.active = true;
  auto root = logger_locked(s, "songloft_pro");
  // Code that logs through spdlog's free functions lands in the host log too.
  // Being spdlog's default also puts the root logger in its registry, which
  // is all the periodic flusher needs: flushing any logger flushes the
  // shared sinks.
  spdlog::set_default_logger(root);
  if (!s.flusher_started) {
    spdlog::flush_every(std::chrono::seconds(1));
    s.flusher_started = true;
  }
  return {};
}

void shutdown_logging() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.shared->flush();
  s.shared->set_sinks({});
  s.active = false;
}

bool logging_active() { return state().active; }

void flush_logs() { state().shared->flush(); }

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return logger_locked(s, target);
}

void log_from_webview(LogLevel level, std::string_view message) {
  static const auto webview = logger("webview");
  spdlog::level::level_enum l = spdlog::level::info;
  switch (level) {
    case LogLevel::Trace: l = spdlog::level::trace; break;
    case LogLevel::Debug: l = spdlog::level::debug; break;
    case LogLevel::Info: l = spdlog::level::info; break;
    case LogLevel::Warn: l = spdlog::level::warn; break;
    case LogLevel::Error: l = spdlog::level::err; break;
  }
  webview->log(l, "{}", message);
}

}  // namespace songloft
