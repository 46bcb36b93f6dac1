/*
 * Tests the model download from end to end against a local TLS server. The fixture makes a body,
 * derives a catalog entry from its size and SHA-256, and each test chooses what the server really
 * sends. The download follows a redirect, writes to a part file, verifies it against the catalog
 * and only then puts it in the final place. The tests check the error text, the files left on
 * disk, the progress events and the number of requests.
 */
#include "speech/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include <openssl/evp.h>

#include "scratch_dir.h"
#include "tls_test_server.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

using testing::HttpResponse;
using testing::TlsTestServer;

// Writes each byte as two hex digits, high half first, so 0xAF becomes "af". A SHA-256 digest has
// 32 bytes and gives 64 characters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < n; ++i) s += {hex[d[i] >> 4], hex[d[i] & 15]};
  return s;
}

// Builds 300000 varied bytes that are the same on every run, so the digest is stable. The size
// matters: the streaming test expects the body to arrive in at least two chunks.
std::string model_bytes() {
  std::string s(300'000, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) {
    // Unsigned arithmetic wraps around on overflow by definition, so the sequence is well defined.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_scratch_dir();
    body_ = model_bytes();
    digest_ = sha256_hex(body_);
    // Size and digest come from the intact body, so a body that a test shortens or alters no
    // longer matches the catalog.
    catalog_ = {ModelCatalogEntry{"ggml-test.bin", digest_, body_.size()}};
    final_ = root_ / "data" / "models" / "ggml-test.bin";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The server gets the same ca.pem path that download() passes on as the certificate to trust.
  // Call this before download(), which takes the base URL from the running server.
  void serve(TlsTestServer::Handler handler) {
    server_ = std::make_unique<TlsTestServer>(root_ / "ca.pem", std::move(handler));
  }

  // The repository path redirects to the file, as the public host does.
  void serve_file(std::function<HttpResponse()> file) {
    // A complete download therefore costs two requests: one for the repository path and one for
    // the redirect target. The file callback runs only for the second.
    serve([file](const std::string& path) {
      if (path == std::string("/repo/resolve/") + model_revision + "/ggml-test.bin")
        return HttpResponse{302, "Found", "", true, std::nullopt, "/cdn/ggml-test.bin"};
      if (path == "/cdn/ggml-test.bin") return file();
      return HttpResponse{404, "Not Found", "no such file"};
    });
  }

  Result<std::string> download(const std::string& name = "ggml-test.bin", bool trust_server = true) {
    DownloadRequest r;
    r.model_name = name;
    r.source = DownloadSource{server_ ? server_->base_url() : "https://127.0.0.1:9", trust_server ? (root_ / "ca.pem").string() : ""};
    r.catalog = catalog_;
    // The lock covers callbacks that arrive on another thread. The tests read events_ without it,
    // after download() has returned.
    r.on_progress = [this](const DownloadProgress& p) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(p);
    };
    return download_whisper_model(fixed_app_paths(root_), thread_per_task_pool(), r);
  }

  fs::path part() const { return models::partial_path(final_); }

  fs::path root_, final_;
  std::string body_, digest_;
  std::vector<ModelCatalogEntry> catalog_;
  std::unique_ptr<TlsTestServer> server_;
  std::mutex events_mutex_;
  std::vector<DownloadProgress> events_;
};

TEST_F(Download, StreamsThroughThePartFileWithOneEventPerChunk) {
  serve_file([this] { return HttpResponse{200, "OK", body_}; });
  auto path = download();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, final_.string());
  EXPECT_EQ(testing::read_file(final_), body_);
  EXPECT_FALSE(fs::exists(part()));

  // At least two events are needed for the growth check below to mean anything.
  ASSERT_GE(events_.size(), 2u);
  std::uint64_t previous = 0;
  for (const auto& e : events_) {
    EXPECT_EQ(e.model, "ggml-test.bin");
    EXPECT_EQ(e.total, std::optional<std::uint64_t>(body_.size()));
    // Counting starts from 0 and must strictly grow, so an event without new bytes would fail
    // here.
    EXPECT_GT(e.downloaded, previous);
    previous = e.downloaded;
  }
  EXPECT_EQ(events_.back().downloaded, body_.size());
  EXPECT_EQ(server_->requests().size(), 2u);  // the redirect was followed
}

TEST_F(Download, AValidFileReturnsAtOnceWithoutARequest) {
  serve_file([this] { return HttpResponse{200, "OK", body_}; });
  testing::write_file(final_, body_);
  auto path = download();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, final_.string());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(Download, NotFoundCreatesNoPartFile) {
  // The server sends the reason "Nope", yet the expected text says "Not Found": the wording comes
  // from the status code, not from the server.
  serve([](const std::string&) { return HttpResponse{404, "Nope", "missing"}; });
  EXPECT_EQ(download().error(), "Download failed: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(final_));
}

TEST_F(Download, ADroppedConnectionLeavesNoFinalFile) {
  // Announces all 300000 bytes but stops after 150000, so the transfer itself fails and the error
  // is a stream error, not a verification one.
  serve_file([this] { return HttpResponse{200, "OK", body_, true, body_.size() / 2}; });
  auto r = download();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Stream error: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(final_));
}

TEST_F(Download, AShortBodyFailsVerificationAndRemovesThePartFile) {
  // No declared length and a clean close: only verification can tell.
  serve_file([this] { return HttpResponse{200, "OK", body_.substr(0, 1000), false}; });
  EXPECT_EQ(download().error(), "Download of ggml-test.bin was incomplete or damaged (ggml-test.bin is 1000 bytes, "
                                "expected 300000); please try again.");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(final_));
  ASSERT_FALSE(events_.empty());
  // Without a declared length the total stays unknown, even though the catalog knows the size.
  EXPECT_EQ(events_.back().total, std::nullopt);
}

TEST_F(Download, AWrongDigestIsRefusedAndTheOldFileKept) {
  std::string damaged = body_;
  // XOR with a nonzero value always changes the byte, while the size stays 300000. Only the digest
  // can reveal the damage.
  damaged[1234] ^= 0x55;
  testing::write_file(final_, damaged);  // present but corrupt: triggers a new download
  serve_file([damaged] { return HttpResponse{200, "OK", damaged}; });
  EXPECT_EQ(download().error(),
            "Download of ggml-test.bin was incomplete or damaged (ggml-test.bin does not match its published "
            "SHA-256); please try again.");
  EXPECT_FALSE(fs::exists(part()));
  // The existing file is replaced only after the new copy verifies, so even a damaged one is left
  // as it was.
  EXPECT_EQ(testing::read_file(final_), damaged);
  // One redirect and one file request: a failed verification does not start another attempt by
  // itself.
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(Download, ACorruptFileIsReplacedOnceTheNewCopyVerifies) {
  // Three bytes cannot match the catalog size, so the file present does not count as valid and a
  // download starts.
  testing::write_file(final_, "old");
  serve_file([this] { return HttpResponse{200, "OK", body_}; });
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(testing::read_file(final_), body_);
}

TEST_F(Download, RefusalsBeforeAnyTraffic) {
  serve_file([this] { return HttpResponse{200, "OK", body_}; });
  // The first name is a model size and not a file name; the second looks like a file name but is
  // not in this fixture's catalog. Both are turned down before a request is made.
  EXPECT_EQ(download("base.en").error(), "'base.en' is not a model this app can download");
  EXPECT_EQ(download("ggml-medium.bin").error(), "'ggml-medium.bin' is not a model this app can download");
  EXPECT_TRUE(server_->requests().empty());

  // The server's certificate is not in the system store: TLS is verified.
  auto untrusted = download("ggml-test.bin", false);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().rfind("HTTP request failed: ", 0), 0u) << untrusted.error();
  EXPECT_FALSE(fs::exists(part()));
}

TEST(DownloadSource, UrlAndStatusTexts) {
  // The base URL ends in a slash, and the result must not contain a double one.
  EXPECT_EQ(model_url({"https://models.example/org/repo/", ""}, "ggml-base.en.bin"),
            "https://models.example/org/repo/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-base.en.bin");
  // The texts follow the current HTTP names, such as "Content Too Large" for 413. A code without a
  // known name, here 599, is shown as the bare number.
  for (const auto& [code, text] : std::vector<std::pair<long, std::string>>{
           {203, "203 Non-Authoritative Information"},
           {404, "404 Not Found"},
           {407, "407 Proxy Authentication Required"},
           {409, "409 Conflict"},
           {413, "413 Content Too Large"},
           {422, "422 Unprocessable Content"},
           {503, "503 Service Unavailable"},
           {505, "505 HTTP Version Not Supported"},
           {599, "599"},
       }) {
    EXPECT_EQ(http_status_text(code), text);
  }
}

}  // namespace
}  // namespace songloft
