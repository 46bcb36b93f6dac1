/*
 * Sets up logging from a stored configuration and gives the page a command for writing to the same
 * log. Initialisation happens while commands are being registered, not in the constructor, so the
 * log is configured before log.write is added.
 */
#include "shell/plugins/log_plugin.h"

#include <optional>

#include "platform/logging.h"

namespace shell {

namespace {

// Names must match exactly in lower case; "warning" or "INFO" gives nullopt, which log.write turns
// into an error.
std::optional<songloft::LogLevel> parse_level(const std::string& name) {
  if (name == "trace") return songloft::LogLevel::Trace;
  if (name == "debug") return songloft::LogLevel::Debug;
  if (name == "info") return songloft::LogLevel::Info;
  if (name == "warn") return songloft::LogLevel::Warn;
  if (name == "error") return songloft::LogLevel::Error;
  return std::nullopt;
}

}  // namespace

LogPlugin::LogPlugin(songloft::LogConfig config) : config_(std::move(config)) {}

void LogPlugin::register_commands(App&, CommandRouter& router) {
  // Registering the plug-in opens the log; without a log folder the host
  // still logs to standard error.
  if (!config_.directory.empty()) {
    auto opened = songloft::init_logging(config_);
    if (!opened) {
      // Retries with a copy whose folder is cleared. The failure is reported only after this
      // second initialisation, so that the message has somewhere to go.
      songloft::LogConfig stderr_only = config_;
      stderr_only.directory.clear();
      (void)songloft::init_logging(stderr_only);
      songloft::logger("songloft_pro")->error("[log] cannot open the log file: {}", opened.error());
    }
  } else {
    (void)songloft::init_logging(config_);
  }

  // The handler captures nothing, so it doesn't depend on the plug-in object staying alive.
  router.add("log.write", CommandRouter::Mode::Async, [](const Args& args) -> songloft::Result<Json> {
    auto level = args.required<std::string>("level");
    if (!level) return songloft::err(level.error());
    auto message = args.required<std::string>("message");
    if (!message) return songloft::err(message.error());
    auto parsed = parse_level(*level);
    if (!parsed) return songloft::err("Invalid arguments for log.write: unknown level `" + *level + "`");
    songloft::log_from_webview(*parsed, *message);
    return Json(nullptr);
  });
}

}  // namespace shell
