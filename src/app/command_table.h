#pragma once
// The host's command surface: decodes each command's JSON arguments, calls
// the plain modules and encodes their results. The only place that joins the
// shell to the rest of the host.
#include <optional>

#include "platform/app_paths.h"
#include "speech/download.h"
#include "files/file_commands.h"
#include "shell/app.h"

namespace songloft {

// What a test replaces when it runs the real table without a window: the
// native dialogs and opener, and where models are downloaded from.
struct CommandSeams {
  std::optional<DialogService> dialogs;
  std::optional<DownloadSource> model_source;
};

shell::CommandRouter command_table(shell::App& app, const AppPaths& paths, CommandSeams seams = {});

}  // namespace songloft
