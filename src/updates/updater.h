#pragma once
// Checking and fetching releases, without the shell: endpoints in order, the
// package streamed into the download folder, its signature checked before
// anything may install it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_fetch.h"
#include "platform/result.h"
#include "updates/manifest.h"

namespace songloft::updates {

struct UpdaterConfig {
  std::vector<std::string> endpoints;       // URL templates, tried in order
  std::string public_key;                   // Base64 of the minisign key file
  std::vector<std::string> allowed_origins; // where a manual download may point
  UpdateTarget target;
  std::string ca_bundle;                    // empty: the system's trust store
  std::filesystem::path download_dir;
};

// The next endpoint is tried when one cannot be reached, answers with an
// error status, or answers something that is not a release document. "204 No
// Content" or a version that is not newer means there is no update. When
// every endpoint fails, the error is the last one's.
Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, std::chrono::milliseconds timeout);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Streams the package into "{download_dir}/{name}.part", verifies it against
// the configured key and only then gives it its final name, which is
// returned. A package that fails anywhere is deleted.
Result<std::filesystem::path> download_release(const UpdaterConfig& config, const Release& release,
                                               const DownloadEvents& events);

// The package's file name from its URL ("update.pkg" when it names none).
std::string package_file_name(const std::string& url);

}  // namespace songloft::updates
