/*
 * Decides where models live and which files there count as usable. There are two levels of
 * checking: the listing compares names and sizes only, while full verification also hashes the
 * content on the blocking pool. Every path starts from the models directory, which is created on
 * demand, and the built-in catalogue supplies the expected sizes for the listing.
 */
#include "speech/models.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "platform/utf8_text.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes the descriptor on every return path of verify. It must not be copied, since both copies
// would close the same number.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// An existing directory is not an error for create_directories, so repeated calls are harmless.
Result<fs::path> models_dir(const AppPaths& app) {
  if (!app.data) return err("Could not resolve app data dir: " + app.data.error());
  fs::path dir = *app.data / "models";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err("Could not create models dir: " + ec.message());
  return dir;
}

// The task gets its own copies of path and entry, but the entry holds string views, so the text
// behind them must outlive the task.
Result<void> verify_model(const BlockingPool& pool, const fs::path& path, const ModelCatalogEntry& entry) {
  return run_blocking(pool, [path, entry] { return models::verify(path, entry); });
}

// Because the directory is created first, a fresh install yields an empty list instead of a read
// error.
Result<std::vector<ModelInfo>> get_available_models(const AppPaths& app) {
  auto dir = models_dir(app);
  if (!dir) return err(dir.error());
  return models::list_models(*dir);
}

namespace models {

namespace {
// Built by appending: GCC 12 warns (wrongly) about "'" + std::string at -O2.
std::string quoted(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 2);
  s += '\'';
  s += name;
  s += '\'';
  return s;
}
}  // namespace

Result<ModelCatalogEntry> catalog_entry(std::string_view name) {
  for (const auto& e : catalog)
    if (e.file_name == name) return e;
  return err(quoted(name) + " is not a model this app can download");
}

// The suffix is appended, not substituted: "a.bin" becomes "a.bin.part". Its extension is then
// ".part", which keeps unfinished downloads out of list_models, and staying in the same directory
// lets the download finish with a rename.
fs::path partial_path(const fs::path& final_path) { return fs::path(final_path.native() + ".part"); }

// A catalogue name needs its exact size, so "ggml-tiny.en.bin" passes only at 77704715 bytes. Any
// other name passes with at least one byte.
bool looks_complete(std::string_view name, std::uint64_t size) {
  for (const auto& e : catalog)
    if (e.file_name == name) return size == e.size_bytes;
  return size > 0;
}

Result<std::string> checked_file_name(std::string_view name) {
  // Refusing separators and a leading dot keeps the joined path inside the directory: "a.bin"
  // passes, while "../a.bin" and ".bin" do not.
  const bool ok = name.size() > 3 && name.ends_with(".bin") && !name.starts_with(".") &&
                  name.find_first_of("/:\\") == std::string_view::npos;
  if (!ok) return err(quoted(name) + " is not a model file name");
  return std::string(name);
}

Result<void> verify(const fs::path& path, const ModelCatalogEntry& entry) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err("Cannot read " + path.string() + ": " + os_error(errno));
  const auto actual = static_cast<std::uint64_t>(st.st_size);
  if (actual != entry.size_bytes)
    return err(std::string(entry.file_name) + " is " + std::to_string(actual) + " bytes, expected " +
               std::to_string(entry.size_bytes));

  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return err("Cannot open " + path.string() + ": " + os_error(errno));

  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return err("Cannot read " + path.string() + ": the SHA-256 digest is unavailable");
  constexpr std::size_t buffer_size = 1 << 20;
  auto buffer = std::make_unique<unsigned char[]>(buffer_size);  // zero-initialised
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.get(), buffer_size);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so the same read is simply tried
      // again.
      if (errno == EINTR) continue;
      return err("Cannot read " + path.string() + ": " + os_error(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < len; ++i) {
    // High four bits first, then the low four: byte 0x9a becomes "9a". The digits must be lower
    // case because the comparison below is exact.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  if (text != entry.sha256) return err(std::string(entry.file_name) + " does not match its published SHA-256");
  return {};
}

Result<std::vector<ModelInfo>> list_models(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return err("Cannot read models dir: " + ec.message());
  std::vector<ModelInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // the iterator cannot step past a failed read; keep what was listed
    const fs::path& p = it->path();
    // The match is case-sensitive, and a file named just ".bin" has no extension, so it is skipped
    // too.
    if (p.extension().native() != ".bin") continue;
    const std::string raw_name = p.filename().native();
    // A name that is not valid UTF-8 is listed with an empty name, so it matches no catalogue
    // entry and only needs to be non-empty.
    const std::string name = is_valid_utf8(raw_name) ? raw_name : std::string();
    struct stat st {};
    // The entry's own metadata: a link is sized as the link.
    const std::uint64_t size = ::lstat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A failed lstat left the size at 0, which no rule accepts, so such an entry is dropped.
    if (!looks_complete(name, size)) continue;
    out.push_back(ModelInfo{name, size, lossy_path(p)});
  }
  return out;
}

}  // namespace models
}  // namespace songloft
