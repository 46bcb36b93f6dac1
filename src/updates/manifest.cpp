/*
 * Turns an update endpoint's answer into a Release, or into nothing when the offered version is
 * not newer than the running one. parse_release drives the rest: it settles the version question
 * first, so an up-to-date client needs no package entry for its platform, then picks the package
 * and copies out the optional fields. url_origin reduces a URL to a comparable scheme, host and
 * port; it vets the package URL and matches manual downloads with the allowed origins.
 */
#include "updates/manifest.h"

#include <algorithm>
#include <cctype>

#include "updates/version.h"

namespace songloft::updates {

using Json = nlohmann::ordered_json;

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again. `from` must not be empty, as an empty string is found at every position.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A missing key and a value of another type look the same to the caller: both give nothing.
std::optional<std::string> text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string expand_endpoint(const std::string& url_template, const UpdateTarget& t) {
  std::string out = url_template;
  replace_all(out, "{{target}}", t.target);
  replace_all(out, "{{arch}}", t.arch);
  replace_all(out, "{{current_version}}", t.current_version);
  replace_all(out, "{{bundle_type}}", t.bundle_type);
  return out;
}

std::optional<std::string> url_origin(const std::string& url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto rest = url.substr(sep + 3);
  const std::string authority = lower(rest.substr(0, rest.find_first_of("/?#")));
  if (authority.empty() || authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos)
    return std::nullopt;
  std::string host = authority, port;
  const auto colon = authority.rfind(':');
  // A ']' after the last colon means the colon belongs to an IPv6 address: "[::1]" is all host,
  // while "[::1]:8080" splits into "[::1]" and "8080".
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!port.empty() && port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<std::string> manual_download_url(const Json& raw, const std::string& package_type,
                                               const std::vector<std::string>& allowed_origins) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"msi", "msi"}, {"app", "dmg"}, {"appimage", "appimage"}, {"deb", "deb"}};
  const char* wanted = nullptr;
  for (const auto& [type, kind] : kinds)
    if (package_type == type) wanted = kind;
  if (wanted == nullptr || !raw.is_object()) return std::nullopt;
  auto downloads = raw.find("downloads");
  if (downloads == raw.end() || !downloads->is_array()) return std::nullopt;
  for (const auto& entry : *downloads) {
    if (!entry.is_object() || text_field(entry, "kind") != std::optional<std::string>(wanted)) continue;
    auto url = text_field(entry, "url");
    // The first entry of the wanted kind decides. If its URL is missing or not allowed, later
    // entries of that kind are not tried.
    if (!url) return std::nullopt;
    auto origin = url_origin(*url);
    if (!origin) return std::nullopt;
    for (const auto& allowed : allowed_origins)
      if (url_origin(allowed) == origin) return url;
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::optional<Release>> parse_release(const std::string& body, const UpdateTarget& target,
                                             const std::vector<std::string>& allowed_origins) {
  const auto bad = [](const std::string& why) { return err("Invalid update manifest: " + why); };
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  Json raw = Json::parse(body, nullptr, false);
  if (raw.is_discarded()) return bad("not JSON");
  if (!raw.is_object()) return bad("not a JSON object");
  auto version_text = text_field(raw, "version");
  if (!version_text) return bad("no version");
  auto offered = parse_version(*version_text);
  if (!offered) return bad(offered.error());
  auto current = parse_version(target.current_version);
  if (!current) return err(current.error());
  if (compare(*offered, *current) <= 0) return std::optional<Release>{};

  // The package and its signature: this package type's entry first.
  const Json* source = &raw;
  // Once "platforms" is present, the top-level "url" and "signature" are no longer a fallback.
  if (auto platforms = raw.find("platforms"); platforms != raw.end()) {
    if (!platforms->is_object()) return bad("\"platforms\" is not an object");
    source = nullptr;
    // For linux, x86_64 and deb this tries "linux-x86_64-deb", then "linux-x86_64". An entry that
    // is not an object is passed over.
    for (const auto& key : {target.target + "-" + target.arch + "-" + target.bundle_type, target.target + "-" + target.arch}) {
      if (auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
        source = &*it;
        break;
      }
    }
    if (source == nullptr) return bad("no package for " + target.target + "-" + target.arch + " (" + target.bundle_type + ")");
  }
  auto url = text_field(*source, "url");
  if (!url || !url_origin(*url)) return bad("no http(s) package URL");
  auto signature = text_field(*source, "signature");
  if (!signature || signature->empty()) return bad("no package signature");

  Release r;
  r.version = *version_text;
  r.notes = text_field(raw, "notes");
  r.date = text_field(raw, "pub_date");
  r.url = *url;
  r.signature = *signature;
  auto required = raw.find("required");
  // The type is checked before get<bool>(), which throws on a value that is not a boolean.
  r.required = required != raw.end() && required->is_boolean() && required->get<bool>();
  r.manual_download_url = manual_download_url(raw, target.bundle_type, allowed_origins);
  // The move comes last: `source` points into `raw`, and the fields above are read from it.
  r.raw = std::move(raw);
  return std::optional<Release>(std::move(r));
}

}  // namespace songloft::updates
