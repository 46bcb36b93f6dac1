/*
 * Performs blocking GET requests through libcurl, either collecting the body in memory up to a
 * limit or writing it to a file as it arrives. Both paths configure a Request, attach a sink
 * through a write callback and run the transfer. A callback that has to stop records the reason in
 * its sink and returns an error code to libcurl; after the transfer that recorded reason is
 * examined before libcurl's own result, which would only report a failed write.
 */
#include "platform/http_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include <curl/curl.h>

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

bool is_success(long code) { return code >= 200 && code <= 299; }

void global_curl_init() {
  // Global set-up must happen once before any handle is created; call_once also makes threads
  // starting their first requests together wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One GET with the settings both downloaders share: redirects within
// http(s) only, no signals, the stall guard, the optional trust store.
struct Request {
  std::unique_ptr<CURL, CurlFree> curl;
  // libcurl keeps the address of this array, so a Request must stay where it was built for as long
  // as its handle is used.
  char error_buffer[CURL_ERROR_SIZE] = {0};

  Request(const std::string& url, const HttpOptions& options) {
    global_curl_init();
    curl.reset(curl_easy_init());
    // Leaves the handle null; both callers test for that before using the object.
    if (!curl) return;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which is unsafe when transfers run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    if (!options.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_bundle.c_str());
    if (options.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // Together these two abort a transfer that averages under 1 byte per second for the stall
    // period, 60 seconds by default. A slow download that keeps moving is not cut off by them.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  }

  // The buffer holds the more specific text when libcurl wrote one; otherwise the generic text for
  // the code is used.
  std::string text(CURLcode rc) const { return std::string(*error_buffer ? error_buffer : curl_easy_strerror(rc)); }

  long status() const {
    // Stays 0 when no HTTP response was received, which callers use to tell a failed request from
    // a broken stream.
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
};

struct TextSink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_text(char* data, std::size_t, std::size_t size, void* user) {
  auto* s = static_cast<TextSink*>(user);
  // Checked before appending, so the body never exceeds the limit. With a limit of 10 and 8 bytes
  // held, a chunk of 2 is accepted and a chunk of 3 aborts the transfer.
  if (s->body.size() + size > s->max_bytes) {
    s->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  s->body.append(data, size);
  return size;
}

// State shared with libcurl's callbacks for one transfer into a file.
struct FileSink {
  const FileTransferEvents* events = nullptr;
  CURL* curl = nullptr;
  std::filesystem::path file;
  int fd = -1;
  bool started = false;  // the body began: status accepted, file created
  std::uint64_t downloaded = 0;
  std::optional<std::string> failure;  // our own reason for aborting the transfer

  // Closes the descriptor on the early error returns; the success path sets fd to -1 first.
  ~FileSink() {
    if (fd >= 0) ::close(fd);
  }

  // The status decides, then the file is created fresh.
  bool begin_body() {
    // Set before the status check, so a refused response counts as started too. Callers must
    // therefore look at failure before relying on the file.
    started = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
      failure = "Download failed: HTTP " + http_status_text(status);
      return false;
    }
    std::optional<std::uint64_t> total;
    // A length the server did not announce comes back as -1 and is passed on as no total.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      total = static_cast<std::uint64_t>(length);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = "Cannot create file: " + os_error(errno);
      return false;
    }
    notify([&] { if (events->started) events->started(total); });
    return true;
  }

  bool write_chunk(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      // A write may take only part of the data. If 10000 of 16384 bytes go out, the next round
      // writes the remaining 6384 from that offset.
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = "Write error: " + os_error(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    // Counted before the event, so the running total includes this chunk.
    downloaded += size;
    notify([&] { if (events->chunk) events->chunk(size, downloaded); });
    return true;
  }

  template <class F>
  static void notify(F f) {
    // These handlers run inside libcurl's C callback, and an exception must not unwind through it.
    try {
      f();
    } catch (...) {
      // A window that cannot take the event does not stop the download.
    }
  }
};

std::size_t on_file_body(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<FileSink*>(user);
  // The first call settles the status and creates the file, so an error page's body is never
  // written to disk.
  if (!t->started && !t->begin_body()) return CURL_WRITEFUNC_ERROR;
  // An empty chunk returns 0, which equals its size and so counts as success.
  if (size == 0) return 0;
  return t->write_chunk(data, size) ? size : CURL_WRITEFUNC_ERROR;
}

}  // namespace

Result<HttpText> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes) {
  Request r(url, options);
  if (!r.curl) return err("HTTP request failed: cannot create an HTTP client");
  TextSink sink;
  sink.max_bytes = max_bytes;
  curl_easy_setopt(r.curl.get(), CURLOPT_WRITEFUNCTION, on_text);
  curl_easy_setopt(r.curl.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(r.curl.get());
  if (sink.too_large) return err("Response too large (over " + std::to_string(max_bytes) + " bytes)");
  const long status = r.status();
  // Tested before rc: status 0 means no answer came, while a failure after a status arrived is a
  // stream error.
  if (status == 0) return err("HTTP request failed: " + r.text(rc));
  if (rc != CURLE_OK) return err("Stream error: " + r.text(rc));
  return HttpText{status, std::move(sink.body)};
}

Result<void> http_get_to_file(const std::string& url, const std::filesystem::path& file, const HttpOptions& options,
                              const FileTransferEvents& events) {
  Request r(url, options);
  if (!r.curl) return err("HTTP request failed: cannot create an HTTP client");
  FileSink t;
  t.events = &events;
  t.curl = r.curl.get();
  t.file = file;
  curl_easy_setopt(r.curl.get(), CURLOPT_WRITEFUNCTION, on_file_body);
  curl_easy_setopt(r.curl.get(), CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(r.curl.get());
  if (t.failure) return err(*t.failure);
  if (!t.started) {
    // No body arrived: either nothing came back at all, or a response without one.
    if (r.status() == 0) return err("HTTP request failed: " + r.text(rc));
    // A 2xx answer without a body still creates an empty file and fires the started event, while
    // an empty 404 fails with its status text.
    if (!t.begin_body()) return err(*t.failure);
  }
  if (rc != CURLE_OK) return err("Stream error: " + r.text(rc));

  // Write-back errors can surface only here or at close, so both results are checked before
  // success is reported.
  if (::fsync(t.fd) != 0) return err("Write error: " + os_error(errno));
  const int fd = t.fd;
  // Cleared before closing, so the destructor cannot close the same number again after another
  // thread has been given it.
  t.fd = -1;
  if (::close(fd) != 0) return err("Write error: " + os_error(errno));
  return {};
}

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
  // Starts from the bare number, so 404 becomes "404 Not Found" while an unlisted 599 stays "599".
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

}  // namespace songloft
