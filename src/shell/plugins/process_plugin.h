#pragma once
// Restarting and leaving the application ("process.restart", "process.exit");
// the updater restarts into a freshly installed version through this.
#include "platform/result.h"
#include "shell/app.h"

namespace shell {

// Replaces the running process with a fresh start of the same executable.
// Returns only on failure.
songloft::Result<void> restart_process();

class ProcessPlugin final : public Plugin {
 public:
  const char* name() const override { return "process"; }
  void register_commands(App& app, CommandRouter& router) override;
};

}  // namespace shell
