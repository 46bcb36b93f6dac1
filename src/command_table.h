#pragma once
// The host's command surface: decodes each command's JSON arguments, calls
// the plain modules and encodes their results. The only place that joins the
// shell to the rest of the host.
#include "app_paths.h"
#include "shell/app.h"

namespace songloft {

shell::CommandRouter command_table(shell::App& app, const AppPaths& paths);

}  // namespace songloft
