#pragma once
// Per-user and installation directories of the application, following the XDG
// base directories. Computed once at start-up; commands receive them by
// reference so tests can point everything at a scratch folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace songloft {

struct AppPaths {
  Result<std::filesystem::path> data;       // models, the web view's storage
  Result<std::filesystem::path> logs;       // rotating host log
  Result<std::filesystem::path> cache;      // the web view's cache
  Result<std::filesystem::path> resources;  // files installed with the application
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// Data: $XDG_DATA_HOME/<app_id> (default ~/.local/share), logs:
// $XDG_STATE_HOME/<app_id>/logs (default ~/.local/state), cache:
// $XDG_CACHE_HOME/<app_id> (default ~/.cache); resources: the folder of the
// running executable. Relative XDG values are ignored, as the base-directory
// rules require.
AppPaths xdg_app_paths(const std::string& app_id, const EnvLookup& env = process_env);

// Paths rooted in one folder, for tests.
AppPaths fixed_app_paths(const std::filesystem::path& root);

// Folder of the running executable (/proc/self/exe).
Result<std::filesystem::path> executable_dir();

}  // namespace songloft
