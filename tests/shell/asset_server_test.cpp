/*
 * Checks how URL paths become asset names, how names map to MIME types and when a lookup answers
 * with the index page. The lookup tests depend on fixture assets under kPrefix, with a fixed
 * script text and page title.
 */
#include "shell/asset_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* kPrefix = "/app/songloft/ui";

// Steps above the root are dropped rather than refused, and an invalid escape stays as written.
TEST(AssetPath, NormalisesUrlPaths) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/songs/123", "songs/123"},
      {"/assets/app.js?v=3#top", "assets/app.js"},
      {"/assets/my%20file.js", "assets/my file.js"},
      {"/a//b/./c", "a/b/c"},
      {"/../../etc/passwd", "etc/passwd"},
      {"/assets/../index.html", "index.html"},
      {"/bad%zzescape", "bad%zzescape"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::normalize_asset_path(c.in), c.out) << c.in;
}

// The extension is matched without regard to case, the last one counts, and a dot in a folder name
// is not an extension.
TEST(AssetPath, MimeTypes) {
  EXPECT_EQ(shell::mime_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(shell::mime_type_for("assets/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::mime_type_for("tesseract/core.wasm"), "application/wasm");
  EXPECT_EQ(shell::mime_type_for("tesseract/eng.traineddata.gz"), "application/gzip");
  EXPECT_EQ(shell::mime_type_for("dir.v2/README"), "application/octet-stream");
}

TEST(AssetLookup, ServesFilesAndFallsBackToIndex) {
  auto js = shell::lookup_asset(kPrefix, "/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->path, "assets/app.js");
  EXPECT_EQ(std::string(js->data, js->size), "console.log(1);\n");

  // A client route, a folder, a missing file and a climbing path all get the index page, under its
  // own path and type.
  for (const char* deep : {"/songs/123", "/assets", "/assets/missing.js", "/../../etc/passwd"}) {
    auto page = shell::lookup_asset(kPrefix, deep);
    ASSERT_TRUE(page) << deep;
    EXPECT_EQ(page->path, "index.html") << deep;
    EXPECT_EQ(page->mime_type, "text/html; charset=utf-8");
    EXPECT_NE(std::string(page->data, page->size).find("<title>fixture</title>"), std::string::npos);
  }
}

TEST(AssetLookup, NothingWithoutIndex) { EXPECT_FALSE(shell::lookup_asset("/no/such/prefix", "/")); }

}  // namespace
