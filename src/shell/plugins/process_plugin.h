#pragma once
// Restarting and leaving the application ("process.restart", "process.exit");
// the updater restarts into a freshly installed version through this.
#include <string>
#include <vector>

#include "platform/result.h"
#include "shell/app.h"

namespace shell {

// Replaces the running process with a fresh start of the same executable.
// Returns only on failure.
songloft::Result<void> restart_process();

struct ProcessOutput {
  int exit_status = 0;  // the program's exit status; 128 + n when signal n ended it
  std::string standard_error;
};

// Runs a program (argv[0] is its absolute path) to its end; the installer of
// updates uses it for the package manager. Fails only when it cannot start.
songloft::Result<ProcessOutput> run_process(const std::vector<std::string>& argv);

class ProcessPlugin final : public Plugin {
 public:
  const char* name() const override { return "process"; }
  void register_commands(App& app, CommandRouter& router) override;
};

}  // namespace shell
