#pragma once
// HTTP GET over libcurl for the host's two downloaders (speech models and
// updates): a small document into memory, or a body streamed chunk by chunk
// into a file that is created only once the status says a body is coming.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace songloft {

struct HttpOptions {
  std::string ca_bundle;                        // empty: the system's trust store
  std::chrono::milliseconds timeout{0};         // whole transfer; 0: none
  // A stalled connection fails after this long without data rather than
  // hanging forever.
  std::chrono::seconds stall_timeout{60};
};

struct HttpText {
  long status = 0;
  std::string body;
};

// Any status is an answer; only a transfer that fails is an error
// ("HTTP request failed: …", "Stream error: …"). A body above `max_bytes`
// is refused as "Response too large".
Result<HttpText> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

struct FileTransferEvents {
  // Once, when a successful status arrived: the announced length, if any.
  std::function<void(std::optional<std::uint64_t> total)> started;
  // Once per body chunk written.
  std::function<void(std::uint64_t chunk, std::uint64_t downloaded)> chunk;
};

// Streams the body of a 2xx answer into `file` (created fresh, synced and
// closed before returning). Errors: "Download failed: HTTP {status}",
// "HTTP request failed: …", "Cannot create file: …", "Write error: …",
// "Stream error: …". On error the file may be left behind; the caller removes it.
Result<void> http_get_to_file(const std::string& url, const std::filesystem::path& file, const HttpOptions& options,
                              const FileTransferEvents& events);

// "404 Not Found": the code with its standard reason phrase.
std::string http_status_text(long code);

}  // namespace songloft
