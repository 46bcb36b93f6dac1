// Process entry of the desktop host. The order below matters: the crash hook
// first, so even a failure while setting up is logged; then the shell with
// its plug-ins, the managed state and the command table.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/app_paths.h"
#include "app/build_info.h"
#include "app/command_table.h"
#include "app/host_config.h"
#include "platform/logging.h"
#include "platform/panic.h"
#include "shell/app.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/log_plugin.h"
#include "shell/plugins/opener_plugin.h"
#include "shell/plugins/process_plugin.h"
#include "app/transcription_state.h"

using namespace songloft;

int main() {
  install_panic_logging();

  const AppPaths paths = xdg_app_paths(build::app_id);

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

  shell::App app(config);
  app.plugin(std::make_unique<shell::LogPlugin>(log_config))
      .plugin(std::make_unique<shell::OpenerPlugin>())
      .plugin(std::make_unique<shell::DialogPlugin>())
      .plugin(std::make_unique<shell::ProcessPlugin>());
  app.manage(std::make_shared<TranscriptionState>());
  app.commands(command_table(app, paths));
  app.setup([](shell::App&) {
    logger("songloft_pro")->info("{} {} starting on {}-{}", build::product_name, build::version, build::os, build::arch);
  });

  if (!paths.data || !paths.cache) {
    logger("songloft_pro")
        ->error("[shell] cannot resolve the per-user directories: {}", !paths.data ? paths.data.error() : paths.cache.error());
    return 101;
  }
  return app.run();
}
