#pragma once
// Self-update ("updater.info", "updater.check", "updater.download_and_install"):
// asks the update endpoints for a newer release, streams its package with
// "updater-download" events ({event: "Started", contentLength},
// {event: "Progress", chunkLength}, {event: "Finished"}), verifies its
// signature and hands the verified file to the installer. Restarting into
// the new version is the process plug-in's "process.restart".
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "shell/app.h"
#include "updates/updater.h"

namespace shell {

struct UpdaterSettings {
  songloft::updates::UpdaterConfig config;
  // Installs a package whose signature has been verified.
  std::function<songloft::Result<void>(const std::filesystem::path& package)> install;
};

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings);
  ~UpdaterPlugin() override;
  const char* name() const override { return "updater"; }
  void register_commands(App& app, CommandRouter& router) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The release record the page receives from "updater.check".
Json release_json(const songloft::updates::Release& release, const std::string& current_version);

}  // namespace shell
