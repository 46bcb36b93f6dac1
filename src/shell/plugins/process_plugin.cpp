/*
 * Restarts or ends the application on command, and runs other programs to their end for host code.
 * A restart swaps the process image in place from the main loop, so control returns only with an
 * error.
 */
#include "shell/plugins/process_plugin.h"

#include <glib.h>
#include <sys/wait.h>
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
  // execv discards the process without running destructors or exit handlers, so the log has to be
  // flushed before it.
  songloft::flush_logs();
  std::string path = exe.string();
  // Only the path is passed on: the new process starts without the old command-line arguments.
  char* argv[] = {path.data(), nullptr};
  execv(path.c_str(), argv);
  return songloft::err(std::string("Failed to restart: ") + std::strerror(errno));
}

songloft::Result<ProcessOutput> run_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return songloft::err("Failed to run: no program");
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  // The array borrows the strings of argv and needs a null entry to mark its end.
  args.push_back(nullptr);
  gchar* err_text = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err_text,
                    &wait_status, &error)) {
    std::string text = "Failed to run " + argv[0] + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return songloft::err(text);
  }
  ProcessOutput out;
  out.standard_error = err_text ? err_text : "";
  g_free(err_text);
  // Exit code 3 stays 3; a program ended by signal 9 gives 128 + 9 = 137.
  out.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return out;
}

void ProcessPlugin::register_commands(App& app, CommandRouter& router) {
  App* a = &app;
  router.add("process.restart", CommandRouter::Mode::Async, [](const Args&) -> songloft::Result<Json> {
    // Run on the main loop so no command is half-way through a reply.
    auto result = Runtime::on_main_wait([] { return restart_process(); });
    // Reached only after a failed restart, so a successful one never sends a reply.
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
