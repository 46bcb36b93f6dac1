#include "shell/plugins/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/logging.h"

namespace shell {

songloft::Result<void> restart_process() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return songloft::err("Failed to restart: " + ec.message());
  songloft::logger("songloft_pro::shell")->info("[process] restarting");
  songloft::flush_logs();
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  execv(path.c_str(), argv);
  return songloft::err(std::string("Failed to restart: ") + std::strerror(errno));
}

void ProcessPlugin::register_commands(App& app, CommandRouter& router) {
  App* a = &app;
  router.add("process.restart", CommandRouter::Mode::Async, [](const Args&) -> songloft::Result<Json> {
    // Run on the main loop so no command is half-way through a reply.
    auto result = Runtime::on_main_wait([] { return restart_process(); });
    return songloft::err(result.error());
  });
  router.add("process.exit", CommandRouter::Mode::Async, [a](const Args& args) -> songloft::Result<Json> {
    auto code = args.optional<std::uint32_t>("code");
    if (!code) return songloft::err(code.error());
    a->quit(static_cast<int>(code->value_or(0)));
    return Json(nullptr);
  });
}

}  // namespace shell
