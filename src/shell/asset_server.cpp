/*
 * Turns a request URL into a file held in the process's registered GResources. A URL path is first
 * stripped of its query and fragment, percent-decoded and reduced to a relative path, which is
 * then looked up under a resource prefix; if nothing is stored there, the prefix's index.html is
 * tried. The result points straight at the resource bytes without copying them, so it carries a
 * reference that keeps them valid. The MIME type is derived from the path that was found, not from
 * the URL requested.
 */
#include "shell/asset_server.h"

#include <gio/gio.h>

#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" that isn't followed by two hex digits is kept as ordinary text: "%41" becomes "A", while
// "%4" and "%zz" come out unchanged. Decoding is a single pass, so "%2541" gives "%41".
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<Asset> lookup_exact(const std::string& prefix, const std::string& path) {
  std::string resource = prefix + "/" + path;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  Asset asset;
  asset.path = path;
  asset.mime_type = mime_type_for(path);
  gsize size = 0;
  asset.data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  asset.size = size;
  // The lookup returned a reference this code owns; the deleter gives it back when the last copy
  // of the Asset goes. Code that keeps `data` must therefore keep `owner` too.
  asset.owner = std::shared_ptr<const void>(bytes, [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); });
  return asset;
}

}  // namespace

std::string normalize_asset_path(std::string_view url_path) {
  auto cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  // Decoding has to come before splitting, so that escaped dots and slashes obey the same segment
  // rules: "a/%2e%2e/b" resolves to "b". The "?" and "#" cut comes earlier still, so an escaped
  // "%3F" stays part of the file name.
  std::string decoded = percent_decode(url_path);

  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    auto end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string seg = decoded.substr(start, end - start);
    if (seg == "..") {
      // A ".." with nothing left to remove is dropped: "../../a" gives "a".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(std::move(seg));
    }
    start = end + 1;
  }
  if (segments.empty()) return "index.html";
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out += segments[i];
  }
  return out;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "application/xml"},
      // Compressed data files (OCR language data) are served as they are, with
      // no Content-Encoding, so the page receives the gzip bytes themselves.
      {".gz", "application/gzip"},
  }};
  // A dot counts only in the last segment, so "v1.2/readme" has no extension. Only the final
  // extension is used: "eng.data.gz" matches ".gz".
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, t] : types)
    if (e == ext) return std::string(t);
  return "application/octet-stream";
}

std::optional<Asset> lookup_asset(const std::string& prefix, const std::string& url_path) {
  std::string path = normalize_asset_path(url_path);
  if (auto asset = lookup_exact(prefix, path)) return asset;
  // The fallback Asset has the path and HTML type of index.html, so a caller can tell from `path`
  // which file answered.
  return lookup_exact(prefix, "index.html");
}

}  // namespace shell
