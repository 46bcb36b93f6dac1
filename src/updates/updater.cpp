/*
 * Asks the configured endpoints for a newer release and fetches a release's package to disk.
 * check_for_update stops at the first endpoint with a usable answer, which includes the answer
 * that nothing is newer. download_release takes such a Release, streams its package to a temporary
 * name, verifies that file and renames it. Nothing is kept between calls; the config and the
 * Release carry all that the steps need.
 */
#include "updates/updater.h"

#include <cstdio>

#include "platform/logging.h"
#include "updates/signature.h"

namespace fs = std::filesystem;

namespace songloft::updates {

namespace {

auto log() { return logger("songloft_pro::updater"); }

// A release document is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

}  // namespace

Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, std::chrono::milliseconds timeout) {
  // Past this check the loop runs at least once, so `last_error` is filled in whenever the end is
  // reached.
  if (config.endpoints.empty()) return err("No update endpoints are configured");
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    const std::string url = expand_endpoint(endpoint, config.target);
    // Each request is given the full `timeout`, so a check over several endpoints may take longer
    // than that in total.
    auto answer = http_get_text(url, HttpOptions{config.ca_bundle, timeout}, kMaxManifestBytes);
    if (!answer) {
      last_error = answer.error();
    } else if (answer->status == 204) {
      log()->info("[updater] {}: no update", url);
      return std::optional<Release>{};
    } else if (answer->status < 200 || answer->status > 299) {
      last_error = "Update check failed: HTTP " + http_status_text(answer->status);
    } else {
      auto release = parse_release(answer->body, config.target, config.allowed_origins);
      // `release` tells whether the document was parsed; `*release` tells whether it offers
      // something newer.
      if (release) {
        if (*release)
          log()->info("[updater] {}: version {} is offered", url, (*release)->version);
        else
          log()->info("[updater] {}: no newer version", url);
        return release;
      }
      last_error = release.error();
    }
    log()->warn("[updater] {}: {}", url, last_error);
  }
  return err(last_error);
}

std::string package_file_name(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto sep = path.find("://");
  if (sep != std::string::npos) path = path.substr(sep + 3);
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? "" : path.substr(slash + 1);
  // Only a plain name: never a way out of the download folder.
  if (name.empty() || name == "." || name == ".." || name.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-~") != std::string::npos)
    return "update.pkg";
  return name;
}

Result<fs::path> download_release(const UpdaterConfig& config, const Release& release, const DownloadEvents& events) {
  // The key and signature are checked before any byte is fetched: a build
  // or release that cannot be verified is refused outright.
  auto key = parse_public_key(config.public_key);
  if (!key) return err(key.error());
  auto signature = parse_signature(release.signature);
  if (!signature) return err(signature.error());

  std::error_code ec;
  fs::create_directories(config.download_dir, ec);
  if (ec) return err("Cannot create the download folder: " + ec.message());
  const fs::path final_path = config.download_dir / package_file_name(release.url);
  fs::path part = final_path;
  // += extends the name itself ("a.deb" to "a.deb.part"), where / would add a folder level.
  // Staying in the same folder lets the rename below work without copying.
  part += ".part";
  const auto discard = [&] {
    // A separate error code keeps `ec` intact, since its message is still read after discard()
    // when the rename fails.
    std::error_code ignored;
    fs::remove(part, ignored);
  };

  log()->info("[updater] downloading {} from {}", release.version, release.url);
  FileTransferEvents transfer;
  // The callbacks are optional; calling an empty std::function would throw.
  transfer.started = [&](std::optional<std::uint64_t> total) {
    if (events.started) events.started(total);
  };
  transfer.chunk = [&](std::uint64_t chunk, std::uint64_t) {
    if (events.progress) events.progress(chunk);
  };
  if (auto ok = http_get_to_file(release.url, part, HttpOptions{config.ca_bundle}, transfer); !ok) {
    discard();
    return err(ok.error());
  }
  // This fires when the transfer ends, before verification, so a listener must not take it as a
  // sign that the package is accepted.
  if (events.finished) events.finished();

  if (auto ok = verify_file(part, *key, *signature); !ok) {
    discard();
    log()->error("[updater] {} refused: {}", release.version, ok.error());
    return err(ok.error());
  }
  fs::rename(part, final_path, ec);
  if (ec) {
    discard();
    return err("Cannot finish the download: " + ec.message());
  }
  log()->info("[updater] {} verified", release.version);
  return final_path;
}

}  // namespace songloft::updates
