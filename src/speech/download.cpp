/*
 * Fetches one speech model so that its final name only ever receives content that passed
 * verification. The requested name is looked up in the request's catalogue, and a good copy
 * already on disk ends the work early. Otherwise the body goes to a partial file beside the final
 * one, is verified there and then renamed into place. Failures at any step come back as an error
 * Result.
 */
#include "speech/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/http_fetch.h"
#include "platform/logging.h"
#include "platform/utf8_text.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

std::string model_url(const DownloadSource& source, std::string_view file_name) {
  // Every trailing slash is dropped, so a base of "m//" still gives "m/resolve/" with single
  // separators.
  std::string base = source.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/resolve/" + model_revision + "/" + std::string(file_name);
}

Result<std::string> download_whisper_model(const AppPaths& app, const BlockingPool& pool,
                                           const DownloadRequest& request) {
  static const auto log = logger("songloft_pro::download");

  std::optional<ModelCatalogEntry> found;
  // The scan does not stop at a match, so with duplicate names the last entry wins.
  for (const auto& e : request.catalog)
    if (e.file_name == request.model_name) found = e;
  if (!found) return err("'" + request.model_name + "' is not a model this app can download");
  const ModelCatalogEntry entry = *found;

  auto dir = models_dir(app);
  if (!dir) return err(dir.error());
  const fs::path final_path = *dir / std::string(entry.file_name);
  const fs::path part = models::partial_path(final_path);

  struct stat st {};
  if (::stat(final_path.c_str(), &st) == 0) {
    // A verified copy returns here without any network use, and on_progress is never called.
    if (verify_model(pool, final_path, entry)) return lossy_path(final_path);
    // A damaged or outdated copy is replaced, but only once a new one verifies.
  }

  const std::string url = model_url(request.source, entry.file_name);
  log->info("[download] {} from {}", entry.file_name, url);

  FileTransferEvents events;
  const std::string model = request.model_name;
  std::optional<std::uint64_t> total;
  // Kept outside the callbacks because each progress report repeats it; it stays empty if no size
  // is announced.
  events.started = [&total](std::optional<std::uint64_t> t) { total = t; };
  events.chunk = [&](std::uint64_t, std::uint64_t downloaded) {
    if (request.on_progress) request.on_progress(DownloadProgress{model, downloaded, total});
  };
  if (auto ok = http_get_to_file(url, part, HttpOptions{request.source.ca_bundle}, events); !ok) return err(ok.error());

  if (auto ok = verify_model(pool, part, entry); !ok) {
    std::error_code ec;
    fs::remove(part, ec);
    return err("Download of " + std::string(entry.file_name) + " was incomplete or damaged (" + ok.error() +
               "); please try again.");
  }
  // lstat examines the name itself, so even a dangling link is found and removed.
  if (::lstat(final_path.c_str(), &st) == 0 && ::unlink(final_path.c_str()) != 0)
    return err("Cannot replace the old " + std::string(entry.file_name) + ": " + os_error(errno));
  if (::rename(part.c_str(), final_path.c_str()) != 0)
    return err("Cannot finish the download: " + os_error(errno));
  log->info("[download] {} verified and in place", entry.file_name);
  return lossy_path(final_path);
}

}  // namespace songloft
