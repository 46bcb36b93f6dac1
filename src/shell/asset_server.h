#pragma once
// The embedded user interface: files compiled into the executable as a
// compressed GResource and looked up by URL path. Unknown paths are answered
// with "index.html" so the single-page interface can own its routes.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Asset {
  std::string path;  // the file that answered, relative to the UI root
  std::string mime_type;
  std::shared_ptr<const void> owner;  // keeps the bytes alive
  const char* data = nullptr;
  std::size_t size = 0;
};

// "/songs/123?x=1#y" -> "songs/123"; "/" -> "index.html". Percent escapes are
// decoded; "." and ".." segments are resolved without ever leaving the root.
std::string normalize_asset_path(std::string_view url_path);

std::string mime_type_for(std::string_view path);

// Looks `path` up under the GResource folder `prefix` (e.g. "/app/songloft/ui");
// falls back to "index.html". Empty only when index.html itself is missing.
std::optional<Asset> lookup_asset(const std::string& prefix, const std::string& url_path);

}  // namespace shell
