#pragma once
// Fetches one catalogue model into the models directory: written to a
// ".part" file chunk by chunk, verified against the published size and
// SHA-256, and only then moved over the final name.
#include <functional>
#include <span>
#include <string>

#include "platform/app_paths.h"
#include "platform/blocking.h"
#include "platform/http_fetch.h"
#include "speech/models.h"
#include "platform/result.h"
#include "app/wire.h"

namespace songloft {

// The revision whose files the catalogue's sizes and digests describe.
inline constexpr const char* model_revision = "5359861c739e955e79d9a303bcbc70fb988958b1";

struct DownloadSource {
  std::string base_url;   // the model repository; "/resolve/{revision}/{file}" is appended
  std::string ca_bundle;  // empty: the system's trust store
};

struct DownloadRequest {
  std::string model_name;  // a catalogue file name, e.g. "ggml-base.en.bin"
  DownloadSource source;
  std::span<const ModelCatalogEntry> catalog = models::catalog;
  // One call per body chunk; also called from the download's thread.
  std::function<void(const DownloadProgress&)> on_progress;
};

std::string model_url(const DownloadSource& source, std::string_view file_name);

// The download_whisper_model command. Returns the final path as text.
Result<std::string> download_whisper_model(const AppPaths& app, const BlockingPool& pool, const DownloadRequest& request);

}  // namespace songloft
