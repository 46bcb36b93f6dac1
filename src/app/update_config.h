#pragma once
// The updater's settings: endpoints, verification key, allowed origins of
// manual downloads, the package type in use and how it is installed. All of
// them are fixed at build time; a test build may point them at loopback.
#include <string>

#include "platform/app_paths.h"
#include "platform/result.h"
#include "shell/plugins/updater_plugin.h"

namespace songloft {

// Endpoint paths, after the service origin and the release host.
inline constexpr const char* kServiceUpdatePath =
    "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";
inline constexpr const char* kReleaseManifestPath = "/releases/desktop/latest-{{target}}-{{arch}}.json";

// Test builds only: the release host on loopback, the key the suite signs
// with, and a folder that receives the verified package instead of the
// package manager.
inline constexpr const char* kTestReleaseHostVariable = "SONGLOFT_TEST_RELEASE_HOST";
inline constexpr const char* kTestUpdateKeyVariable = "SONGLOFT_TEST_UPDATE_PUBLIC_KEY";
inline constexpr const char* kTestInstallDirVariable = "SONGLOFT_TEST_UPDATE_INSTALL_DIR";

Result<shell::UpdaterSettings> updater_settings(const AppPaths& paths, const std::string& service_origin);

// The installer of a .deb: the package manager behind the desktop's
// privilege prompt, so dependencies the new version adds come along.
Result<void> install_deb(const std::filesystem::path& package);

}  // namespace songloft
