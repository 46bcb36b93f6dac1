#pragma once
// The per-user models directory and what makes a file in it a usable speech
// model: the catalogue of downloadable files with their published sizes and
// digests, the file-name rules, the cheap listing check and full verification.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_paths.h"
#include "platform/blocking.h"
#include "platform/result.h"
#include "app/wire.h"

namespace songloft {

struct ModelCatalogEntry {
  std::string_view file_name;
  std::string_view sha256;  // 64 lower-case hex digits of the published file
  std::uint64_t size_bytes;
};

// "{data dir}/models", created (with parents) on every call.
Result<std::filesystem::path> models_dir(const AppPaths& app);

// Full verification on the blocking pool (it reads up to ~488 MB).
Result<void> verify_model(const BlockingPool& pool, const std::filesystem::path& path, const ModelCatalogEntry& entry);

// The get_available_models command: catalogue files of their exact size and
// any other non-empty "*.bin", in directory order.
Result<std::vector<ModelInfo>> get_available_models(const AppPaths& app);

namespace models {

inline constexpr std::array<ModelCatalogEntry, 3> catalog{{
    {"ggml-tiny.en.bin", "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 77704715},
    {"ggml-base.en.bin", "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 147964211},
    {"ggml-small.en.bin", "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 487614201},
}};

// Exact, case-sensitive file-name match.
Result<ModelCatalogEntry> catalog_entry(std::string_view name);

// Where a download of `final_path` is written until it verifies.
std::filesystem::path partial_path(const std::filesystem::path& final_path);

// Size-only check used by the listing; reads no content.
bool looks_complete(std::string_view name, std::uint64_t size);

// A name that, joined to the models directory, stays directly inside it.
Result<std::string> checked_file_name(std::string_view name);

// Exact size first (a wrong size is refused without reading), then SHA-256
// streamed through one 1 MiB buffer.
Result<void> verify(const std::filesystem::path& path, const ModelCatalogEntry& entry);

// The listing of one directory, without resolving or creating it.
Result<std::vector<ModelInfo>> list_models(const std::filesystem::path& dir);

}  // namespace models
}  // namespace songloft
