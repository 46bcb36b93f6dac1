// Process entry of the desktop host. The order below matters: the crash hook
// first, so even a failure while setting up is logged; then the command line
// (help and version need neither a display nor a home); then the claim on the
// data directory, before anything opens the log or the web view's storage,
// which only one process may write; then the shell with its plug-ins, the
// managed state and the command table.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/app_paths.h"
#include "app/build_info.h"
#include "app/command_line.h"
#include "app/command_table.h"
#include "app/host_config.h"
#include "platform/logging.h"
#include "platform/panic.h"
#include "shell/app.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/log_plugin.h"
#include "shell/plugins/opener_plugin.h"
#include "shell/plugins/process_plugin.h"
#include "app/update_config.h"
#include "app/single_instance.h"
#include "app/transcription_state.h"

using namespace songloft;

namespace {

// Files reach the app from its own command line or from a second start.
// Importing them belongs to the library; until it can, they are noted.
void open_files(const std::vector<std::string>& files, const char* source) {
  for (const auto& file : files) {
    if (is_songloft_file(file))
      logger("songloft_pro")->info("[instance] asked to open {} ({}); opening files is not available yet, ignored", file, source);
    else
      logger("songloft_pro")->warn("[instance] asked to open {} ({}); not a song, project or skin file, ignored", file, source);
  }
}

// A busy main loop answers within this time; one that does not is exiting,
// and the second start then waits for the lock instead.
constexpr std::chrono::seconds kDeliveryTime{10};

}  // namespace

int main(int argc, char** argv) {
  install_panic_logging();

  std::error_code cwd_error;
  std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
  if (cwd_error) cwd = "/";
  auto command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc), cwd);
  if (!command_line) {
    std::fprintf(stderr, "songloft-zez: %s\nTry 'songloft-zez --help' for more information.\n",
                 command_line.error().c_str());
    return 2;
  }
  if (command_line->action == CommandLine::Action::Help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (command_line->action == CommandLine::Action::Version) {
    std::fputs(version_text().c_str(), stdout);
    return 0;
  }

  const AppPaths paths = xdg_app_paths(build::app_id);

  std::unique_ptr<InstanceGuard> instance;
  if (paths.data && paths.cache) {
    InstanceRequest request{command_line->files, {}};
    // Wayland's token first; X11 launchers set the other.
    for (const char* token : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      if (auto value = process_env(token); value && !value->empty()) {
        request.activation_token = *value;
        break;
      }
    }
    auto claim = claim_instance(*paths.data, request);
    if (!claim) {
      std::fprintf(stderr, "songloft-zez: %s\n", claim.error().c_str());
      return 1;
    }
    if (std::holds_alternative<HandedOver>(*claim)) {
      std::fprintf(stderr, "songloft-zez: %s is already running; its window was asked to come forward%s\n",
                   build::product_name, command_line->files.empty() ? "" : " and open the files");
      return 0;
    }
    instance = std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
  }

  shell::ShellConfig config;
  config.app_id = build::app_id;
  config.scheme = kAssetScheme;
  config.host = kAssetHost;
  config.resource_prefix = kAssetResourcePrefix;
  std::string local_service = kLocalServiceOrigin;
  if constexpr (build::allow_automation) {
    if (auto requested = process_env(kTestServiceOriginVariable)) {
      auto origin = loopback_service_origin(*requested);
      if (!origin) {
        // Logging is not set up yet.
        std::fprintf(stderr, "songloft-zez: %s\n", origin.error().c_str());
        return 101;
      }
      local_service = *origin;
      config.startup_scripts.push_back(service_origin_script(local_service));
    }
  }
  config.content_security_policy =
      content_security_policy(build::dev_server ? BuildKind::Development : BuildKind::Release, local_service);
  if (build::dev_server) config.dev_url = kDevServerUrl;
  config.window = shell::WindowConfig{kWindowLabel, build::product_name, kWindowWidth, kWindowHeight, kWindowMinWidth,
                                      kWindowMinHeight};
  config.allow_automation = build::allow_automation;
  if (paths.data) config.webview_data_dir = *paths.data / "webview";
  if (paths.cache) config.webview_cache_dir = *paths.cache / "webview";

  LogConfig log_config;
  if (paths.logs) log_config.directory = *paths.logs;

  auto updater = updater_settings(paths, local_service);
  if (!updater) {
    std::fprintf(stderr, "songloft-zez: %s\n", updater.error().c_str());
    return 101;
  }

  shell::App app(config);
  app.plugin(std::make_unique<shell::LogPlugin>(log_config))
      .plugin(std::make_unique<shell::OpenerPlugin>())
      .plugin(std::make_unique<shell::DialogPlugin>())
      .plugin(std::make_unique<shell::UpdaterPlugin>(std::move(*updater)))
      .plugin(std::make_unique<shell::ProcessPlugin>());
  app.manage(std::make_shared<TranscriptionState>());
  app.commands(command_table(app, paths));
  app.setup([&instance, files = command_line->files](shell::App& app) {
    logger("songloft_pro")->info("{} {} starting on {}-{}", build::product_name, build::version, build::os, build::arch);
    open_files(files, "command line");
    if (!instance) return;
    if (!instance->listen_error().empty())
      logger("songloft_pro")->warn("[instance] a second start cannot reach this window: {}", instance->listen_error());
    instance->listen([&app](const InstanceRequest& request) {
      auto done = std::make_shared<std::promise<void>>();
      auto arrived = done->get_future();
      shell::Runtime::on_main([&app, request, done] {
        logger("songloft_pro")->info("[instance] a second start handed over {} file(s)", request.files.size());
        open_files(request.files, "second start");
        app.present(request.activation_token);
        done->set_value();
      });
      return arrived.wait_for(kDeliveryTime) == std::future_status::ready;
    });
  });

  if (!paths.data || !paths.cache) {
    logger("songloft_pro")
        ->error("[shell] cannot resolve the per-user directories: {}", !paths.data ? paths.data.error() : paths.cache.error());
    return 101;
  }
  const int status = app.run();
  // No second start may be told "delivered" by a window that is gone.
  if (instance) instance->stop();
  return status;
}
