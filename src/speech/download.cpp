#include "speech/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include <curl/curl.h>

#include "platform/logging.h"
#include "platform/utf8_text.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

bool is_success(long code) { return code >= 200 && code <= 299; }

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
  const DownloadRequest* request = nullptr;
  CURL* curl = nullptr;
  fs::path part;
  int fd = -1;
  bool started = false;  // the body began: status accepted, file created
  long status = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t downloaded = 0;
  std::optional<std::string> failure;  // our own reason for aborting the transfer

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  // Steps 5 and 6: the status decides, then the ".part" file is created fresh.
  bool begin_body() {
    started = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
      failure = "Download failed: HTTP " + http_status_text(status);
      return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      total = static_cast<std::uint64_t>(length);
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = "Cannot create file: " + os_error(errno);
      return false;
    }
    return true;
  }

  bool write_chunk(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = "Write error: " + os_error(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    downloaded += size;
    if (request->on_progress) {
      try {
        request->on_progress(DownloadProgress{request->model_name, downloaded, total});
      } catch (...) {
        // A window that cannot take the event does not stop the download.
      }
    }
    return true;
  }
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->started && !t->begin_body()) return CURL_WRITEFUNC_ERROR;
  if (size == 0) return 0;
  return t->write_chunk(data, size) ? size : CURL_WRITEFUNC_ERROR;
}

void global_curl_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::string http_status_text(long code) {
  // The standard phrases (HTTP semantics, plus the additional codes servers
  // commonly send for limits); an unknown code is shown alone.
  static const std::pair<long, const char*> phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
  };
  std::string text = std::to_string(code);
  for (const auto& [known, phrase] : phrases) {
    if (known == code) {
      text += ' ';
      text += phrase;
      break;
    }
  }
  return text;
}

std::string model_url(const DownloadSource& source, std::string_view file_name) {
  std::string base = source.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/resolve/" + model_revision + "/" + std::string(file_name);
}

Result<std::string> download_whisper_model(const AppPaths& app, const BlockingPool& pool,
                                           const DownloadRequest& request) {
  static const auto log = logger("songloft_pro::download");

  std::optional<ModelCatalogEntry> found;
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
    if (verify_model(pool, final_path, entry)) return lossy_path(final_path);
    // A damaged or outdated copy is replaced, but only once a new one verifies.
  }

  global_curl_init();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return err("HTTP request failed: cannot create an HTTP client");
  const std::string url = model_url(request.source, entry.file_name);
  log->info("[download] {} from {}", entry.file_name, url);

  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  t.part = part;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  if (!request.source.ca_bundle.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, request.source.ca_bundle.c_str());
  // A stalled connection fails after a minute without data rather than
  // hanging the download forever.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);

  const CURLcode rc = curl_easy_perform(curl.get());
  const auto curl_text = [&] { return std::string(*error_buffer ? error_buffer : curl_easy_strerror(rc)); };
  if (t.failure) return err(*t.failure);
  if (!t.started) {
    // No body arrived: either nothing came back at all, or a response without one.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) return err("HTTP request failed: " + curl_text());
    if (!t.begin_body()) return err(*t.failure);
  }
  if (rc != CURLE_OK) return err("Stream error: " + curl_text());

  if (::fsync(t.fd) != 0) return err("Write error: " + os_error(errno));
  const int fd = t.fd;
  t.fd = -1;
  if (::close(fd) != 0) return err("Write error: " + os_error(errno));

  if (auto ok = verify_model(pool, part, entry); !ok) {
    std::error_code ec;
    fs::remove(part, ec);
    return err("Download of " + std::string(entry.file_name) + " was incomplete or damaged (" + ok.error() +
               "); please try again.");
  }
  if (::lstat(final_path.c_str(), &st) == 0 && ::unlink(final_path.c_str()) != 0)
    return err("Cannot replace the old " + std::string(entry.file_name) + ": " + os_error(errno));
  if (::rename(part.c_str(), final_path.c_str()) != 0)
    return err("Cannot finish the download: " + os_error(errno));
  log->info("[download] {} verified and in place", entry.file_name);
  return lossy_path(final_path);
}

}  // namespace songloft
