#pragma once
// The release document an update endpoint answers with, and what the app
// reads from it. One document per target and processor:
//   { "version": "0.2.0", "notes": "…", "pub_date": "…",
//     "url": "https://…/songloft-zez_0.2.0_amd64.deb", "signature": "<Base64 signature file>",
//     "required": true, "downloads": [{ "kind": "deb", "url": "https://…" }] }
// A document for several package types names them under "platforms",
// keyed "{target}-{arch}-{bundle}" (preferred) or "{target}-{arch}", each
// with its own "url" and "signature".
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace songloft::updates {

struct UpdateTarget {
  std::string target;           // "linux"
  std::string arch;             // "x86_64"
  std::string current_version;  // the running version
  std::string bundle_type;      // the package type in use: "deb", "appimage", …
};

// Fills {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}.
std::string expand_endpoint(const std::string& url_template, const UpdateTarget& target);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;        // the package
  std::string signature;  // as the document carries it
  bool required = false;  // only a JSON true makes a release mandatory
  std::optional<std::string> manual_download_url;
  nlohmann::ordered_json raw;
};

// "https://Host:443/x" → "https://host"; nothing for anything that is not a
// plain http(s) URL with a host (user info included, as it can disguise one).
std::optional<std::string> url_origin(const std::string& url);

// The downloads entry of the kind that matches the package type (msi → "msi",
// app → "dmg", appimage → "appimage", deb → "deb"), kept only when its origin
// is one of `allowed_origins`.
std::optional<std::string> manual_download_url(const nlohmann::ordered_json& raw, const std::string& package_type,
                                               const std::vector<std::string>& allowed_origins);

// Nothing when the document's version is not newer than the running one.
// Errors start with "Invalid update manifest: ".
Result<std::optional<Release>> parse_release(const std::string& body, const UpdateTarget& target,
                                             const std::vector<std::string>& allowed_origins);

}  // namespace songloft::updates
