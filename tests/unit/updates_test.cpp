// Release versions, release documents, package signatures and the updater's
// check and download against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "minisign_signer.h"
#include "scratch_dir.h"
#include "tls_test_server.h"
#include "updates/manifest.h"
#include "updates/signature.h"
#include "updates/updater.h"
#include "updates/version.h"

namespace fs = std::filesystem;

namespace songloft::updates {
namespace {

using songloft::testing::HttpResponse;
using songloft::testing::MinisignSigner;
using songloft::testing::TlsTestServer;

// Reduces a comparison to -1, 0 or 1. A text that does not parse gives 99, which equals no
// expected value in either direction, so the case fails as well as the parse.
int order(const std::string& a, const std::string& b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  EXPECT_TRUE(x) << x.error();
  EXPECT_TRUE(y) << y.error();
  if (!x || !y) return 99;
  const auto c = compare(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(Version, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numbers compare by value, so 0.1.10 is above 0.1.9 and beta.11 above beta.2. A pre-release
  // sorts below its release, a shorter list of identifiers below a longer one that it begins, and
  // a numeric identifier below a word. A leading v and build metadata do not count.
  const Case cases[] = {
      {"0.1.5", "0.1.5", 0},
      {"v0.1.5", "0.1.5", 0},
      {"0.1.5+build.7", "0.1.5", 0},
      {"0.1.5", "0.1.6", -1},
      {"0.1.10", "0.1.9", 1},
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.0-beta.1", "0.2.0", -1},
      {"0.2.0-beta.1", "0.1.5", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.1", "1.0.0-rc.1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, which catches a comparison that is right in one
    // direction only.
    EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(Version, RefusesMalformedTexts) {
  // Besides missing and extra parts this covers leading zeros, also in a numeric pre-release
  // identifier, empty identifiers, stray spaces, and a second v although one is accepted.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "1.2.x", "01.2.3", "1.2.3-", "1.2.3-beta..1", "1.2.3-01",
                           "1.2.3+", "1.2.3-be ta", " 1.2.3", "1.-2.3", "vv1.2.3"}) {
    auto v = parse_version(text);
    ASSERT_FALSE(v) << "'" << text << "' parsed as " << v->text();
    // rfind with position 0 only tests the start, so the message must quote the text as given,
    // while the reason after the colon stays open.
    EXPECT_EQ(v.error().rfind(std::string("Invalid version '") + text + "': ", 0), 0u) << v.error();
  }
}

// --- signatures -------------------------------------------------------------

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = songloft::testing::make_scratch_dir();
    file_ = root_ / "songloft-zez_0.2.0_amd64.deb";
    songloft::testing::write_file(file_, body_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parses the key first, then the signature, then checks the file, so the returned error belongs
  // to the first step that failed.
  Result<void> verify(const std::string& key_text, const std::string& sig_text) {
    auto key = parse_public_key(key_text);
    if (!key) return err(key.error());
    auto sig = parse_signature(sig_text);
    if (!sig) return err(sig.error());
    return verify_file(file_, *key, *sig);
  }

  fs::path root_, file_;
  std::string body_ = std::string(200'000, 'x') + "the package";
  MinisignSigner signer_;
};

TEST_F(Signatures, AGoodSignatureVerifiesInBothForms) {
  EXPECT_EQ(signer_.public_key().size(), 152u);
  // The signer signs either a hash of the body or the body itself. verify_file gets no hint which,
  // so it has to tell from the signature.
  for (bool prehashed : {true, false}) {
    auto ok = verify(signer_.public_key(), signer_.sign(body_, prehashed));
    EXPECT_TRUE(ok) << ok.error();
  }
}

TEST_F(Signatures, RefusesAnotherKeyATamperedFileAndASwappedComment) {
  // Each signer has its own key pair, so a signature from one must not pass under the key of
  // another.
  MinisignSigner other;
  EXPECT_EQ(verify(other.public_key(), signer_.sign(body_)).error(),
            "Signature verification failed: the package was signed with a different key");

  // Only the last byte changes, after 200,010 untouched ones, so a check that stopped short of the
  // end would miss it. The signatures below are still made over the old body.
  songloft::testing::write_file(file_, body_.substr(0, body_.size() - 1) + "X");
  EXPECT_EQ(verify(signer_.public_key(), signer_.sign(body_)).error(),
            "Signature verification failed: the package does not match its signature");
  EXPECT_EQ(verify(signer_.public_key(), signer_.sign(body_, false)).error(),
            "Signature verification failed: the package does not match its signature");

  // A signature whose trusted comment was edited after signing.
  songloft::testing::write_file(file_, body_);
  auto sig = parse_signature(signer_.sign(body_));
  ASSERT_TRUE(sig);
  // The file and its own signature still match here. Only the global signature, which also covers
  // the trusted comment, can reveal the edit.
  sig->trusted_comment += " (edited)";
  EXPECT_EQ(verify_file(file_, *parse_public_key(signer_.public_key()), *sig).error(),
            "Signature verification failed: the trusted comment does not match its signature");
}

TEST_F(Signatures, MalformedKeysAndSignaturesAreRefusedWithTheirReason) {
  const std::string good = signer_.sign(body_);
  struct Case {
    std::string text;
    const char* error;
  };
  // A signature blob is 2 bytes of algorithm, 8 of key id and 64 of signature, so two letters plus
  // 72 filler bytes reach the required 74. Each case passes the checks before the one it names:
  // "ED" is a known algorithm, and so that text fails only at its short global signature.
  const Case signatures[] = {
      {"", "Invalid update signature: expected four lines: comment, signature, trusted comment, global signature"},
      {"bm90IGEgc2lnbmF0dXJl", "Invalid update signature: expected four lines: comment, signature, trusted comment, global signature"},
      {"untrusted comment: x\nRWQAAAA=\ntrusted comment: y\nAAAA\n", "Invalid update signature: the signature line is not a 74-byte signature"},
      {"untrusted comment: x\n" + songloft::testing::base64("XY" + std::string(72, 'a')) + "\ntrusted comment: y\nAAAA\n",
       "Invalid update signature: unknown signature algorithm"},
      {"untrusted comment: x\n" + songloft::testing::base64("ED" + std::string(72, 'a')) + "\ntrusted comment: y\nAAAA\n",
       "Invalid update signature: the global signature is not 64 bytes"},
  };
  for (const auto& c : signatures) EXPECT_EQ(parse_signature(c.text).error(), c.error) << c.text;

  // A configured key is base64 around two lines, the second of which is base64 again. The last
  // case is well formed on both levels but holds 12 bytes instead of 42.
  const Case keys[] = {
      {"", "Invalid update public key: none is configured in this build"},
      {"untrusted comment: only one line", "Invalid update public key: expected a comment line and a key line"},
      {songloft::testing::base64("untrusted comment: k\n" + songloft::testing::base64("Ed" + std::string(10, 'a')) + "\n"),
       "Invalid update public key: the key line is not a 42-byte key"},
  };
  for (const auto& c : keys) EXPECT_EQ(parse_public_key(c.text).error(), c.error) << c.text;
}

// --- release documents ------------------------------------------------------

const UpdateTarget kTarget{"linux", "x86_64", "0.1.5", "deb"};
// Bare origins without a path. Scheme, host and port all have to match, so plain http is accepted
// only for the entry that says so.
const std::vector<std::string> kAllowed{"https://downloads.example.test", "http://127.0.0.1:3000"};

TEST(Manifest, ExpandsEndpointTemplates) {
  EXPECT_EQ(expand_endpoint("http://s/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}", kTarget),
            "http://s/api/desktop/update/linux/x86_64/0.1.5?bundle=deb");
  // A template need not use every placeholder; this one leaves out the version and the bundle
  // type.
  EXPECT_EQ(expand_endpoint("https://r/releases/desktop/latest-{{target}}-{{arch}}.json", kTarget),
            "https://r/releases/desktop/latest-linux-x86_64.json");
}

TEST(Manifest, ReadsANewerReleaseAndIgnoresOneThatIsNot) {
  const std::string doc = R"({"version":"0.2.0","notes":"Faster dictation","pub_date":"2026-12-01T00:00:00Z",
    "url":"https://downloads.example.test/songloft-zez_0.2.0_amd64.deb","signature":"c2ln","required":true,
    "downloads":[{"kind":"appimage","url":"https://downloads.example.test/a.AppImage"},
                 {"kind":"deb","url":"https://Downloads.Example.Test:443/songloft-zez_0.2.0_amd64.deb"}]})";
  // Three outcomes are possible: an error for a broken document, an empty optional for a release
  // that is not newer, and a filled one for an update. Hence the two checks that follow.
  auto r = parse_release(doc, kTarget, kAllowed);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->version, "0.2.0");
  EXPECT_EQ((*r)->notes, "Faster dictation");
  EXPECT_EQ((*r)->date, "2026-12-01T00:00:00Z");
  EXPECT_TRUE((*r)->required);
  // The appimage entry is skipped because the target is a deb. The host's capitals and the
  // explicit :443 still match the allowed origin, yet the address comes back exactly as written.
  EXPECT_EQ((*r)->manual_download_url, "https://Downloads.Example.Test:443/songloft-zez_0.2.0_amd64.deb");
  EXPECT_EQ((*r)->raw["downloads"].size(), 2u);

  // The same version, an older one, and a pre-release that sorts below the installed 0.1.5. None
  // of them is an error.
  for (const char* version : {"0.1.5", "0.1.4", "0.1.5-rc.1"}) {
    auto same = parse_release(std::string(R"({"version":")") + version + R"(","url":"https://x/p.deb","signature":"s"})", kTarget, kAllowed);
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(*same) << version;
  }
}

TEST(Manifest, RequiredIsOnlyAJsonTrue) {
  // A value of the wrong type does not refuse the document; the release is still offered, just not
  // as required.
  for (const char* value : {"\"true\"", "1", "null", "false"}) {
    auto r = parse_release(std::string(R"({"version":"0.2.0","url":"https://x/p.deb","signature":"s","required":)") + value + "}",
                           kTarget, kAllowed);
    ASSERT_TRUE(r && *r) << value;
    EXPECT_FALSE((*r)->required) << value;
  }
}

TEST(Manifest, ManualDownloadOnlyFromAllowedOriginsAndTheRightKind) {
  const auto manual = [](const std::string& downloads, const std::string& type = "deb") {
    return manual_download_url(nlohmann::ordered_json::parse(R"({"downloads":)" + downloads + "}"), type, kAllowed);
  };
  EXPECT_EQ(manual(R"([{"kind":"deb","url":"http://127.0.0.1:3000/download/x.deb"}])"), "http://127.0.0.1:3000/download/x.deb");
  // The names differ on purpose here: an "app" bundle is served by a download of kind "dmg".
  EXPECT_EQ(manual(R"([{"kind":"dmg","url":"https://downloads.example.test/x.dmg"}])", "app"), "https://downloads.example.test/x.dmg");
  // An origin must match as a whole. A longer host that merely begins with an allowed one fails,
  // and so does an allowed host placed before an @, where it is only user information. Another
  // scheme or port fails too. The j delimiter is needed because that address contains the sequence
  // that would end a plain raw string.
  for (const char* refused : {
           R"([{"kind":"deb","url":"https://elsewhere.example/x.deb"}])",
           R"([{"kind":"deb","url":"https://downloads.example.test.evil.example/x.deb"}])",
           R"([{"kind":"deb","url":"https://downloads.example.test@evil.example/x.deb"}])",
           R"([{"kind":"deb","url":"http://downloads.example.test/x.deb"}])",
           R"([{"kind":"deb","url":"http://127.0.0.1:3001/x.deb"}])",
           R"j([{"kind":"deb","url":"javascript:alert(1)"}])j",
           R"([{"kind":"appimage","url":"https://downloads.example.test/x.AppImage"}])",
           R"("not a list")",
       })
    EXPECT_EQ(manual(refused), std::nullopt) << refused;
  // An allowed origin does not help when no entry has the wanted kind.
  EXPECT_EQ(manual(R"([{"kind":"deb","url":"https://downloads.example.test/x.deb"}])", "rpm"), std::nullopt);
}

TEST(Manifest, PicksThisPackageTypeFromPlatformsAndRefusesBrokenDocuments) {
  auto r = parse_release(R"({"version":"0.2.0","platforms":{
      "linux-x86_64-appimage":{"url":"https://x/a.AppImage","signature":"a"},
      "linux-x86_64-deb":{"url":"https://x/p.deb","signature":"d"}}})", kTarget, kAllowed);
  ASSERT_TRUE(r && *r);
  // The key is built from target, architecture and bundle type, so linux-x86_64-deb wins although
  // the appimage entry comes first.
  EXPECT_EQ((*r)->url, "https://x/p.deb");
  EXPECT_EQ((*r)->signature, "d");

  struct Case {
    const char* doc;
    const char* error;
  };
  // The missing parts are reported in a fixed order: version, package address, signature. A
  // platform entry for another architecture is no substitute, so the last case names what was
  // looked for.
  const Case cases[] = {
      {"<html>", "Invalid update manifest: not JSON"},
      {"[]", "Invalid update manifest: not a JSON object"},
      {R"({"url":"https://x/p.deb"})", "Invalid update manifest: no version"},
      {R"({"version":"two"})", "Invalid update manifest: Invalid version 'two': expected MAJOR.MINOR.PATCH"},
      {R"({"version":"0.2.0","signature":"s"})", "Invalid update manifest: no http(s) package URL"},
      {R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s"})", "Invalid update manifest: no http(s) package URL"},
      {R"({"version":"0.2.0","url":"https://x/p.deb"})", "Invalid update manifest: no package signature"},
      {R"({"version":"0.2.0","platforms":{"linux-aarch64":{"url":"https://x/p","signature":"s"}}})",
       "Invalid update manifest: no package for linux-x86_64 (deb)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_release(c.doc, kTarget, kAllowed).error(), c.error) << c.doc;
}

// --- checking and downloading ----------------------------------------------

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = songloft::testing::make_scratch_dir();
    package_ = std::string(150'000, 'p') + "0.2.0";
  }
  void TearDown() override {
    // The server goes first, because its handler refers to members of this fixture and its
    // certificate lies in the folder removed next.
    server_.reset();
    fs::remove_all(root_);
  }

  void serve(TlsTestServer::Handler handler) { server_ = std::make_unique<TlsTestServer>(root_ / "ca.pem", std::move(handler)); }
  std::string origin() const {
    const std::string base = server_->base_url();
    return base.substr(0, base.size() - std::string("/repo").size());
  }

  // Call serve first: the allowed origin contains the port that the running server was given.
  UpdaterConfig config(std::vector<std::string> endpoints) {
    UpdaterConfig c;
    c.endpoints = std::move(endpoints);
    c.public_key = signer_.public_key();
    c.allowed_origins = {origin()};
    c.target = UpdateTarget{"linux", "x86_64", "0.1.5", "deb"};
    // The server's own certificate, written when it was constructed, is the authority the client
    // checks against.
    c.ca_bundle = (root_ / "ca.pem").string();
    c.download_dir = root_ / "updates";
    return c;
  }

  std::string manifest(const std::string& signature) const {
    return nlohmann::ordered_json{{"version", "0.2.0"},
                                  {"notes", "Notes"},
                                  {"url", origin() + "/pkg/songloft-zez_0.2.0_amd64.deb"},
                                  {"signature", signature}}
        .dump();
  }

  // The release host: its document and its package.
  HttpResponse release_host(const std::string& path, const std::string& signature, std::optional<std::size_t> drop = {}) {
    if (path == "/releases/desktop/latest-linux-x86_64.json") return HttpResponse{200, "OK", manifest(signature)};
    // The length is declared even with a drop, so a cut connection shows up as a body shorter than
    // announced.
    if (path == "/pkg/songloft-zez_0.2.0_amd64.deb") return HttpResponse{200, "OK", package_, true, drop};
    return HttpResponse{404, "Not Found", "nothing here"};
  }

  struct Seen {
    std::vector<std::string> events;
    std::uint64_t bytes = 0;
  };
  Result<fs::path> download(const UpdaterConfig& c, const Release& r, Seen& seen) {
    DownloadEvents events;
    // The total is optional, since a server need not announce a length; "?" stands for that case.
    events.started = [&](std::optional<std::uint64_t> n) { seen.events.push_back("Started " + (n ? std::to_string(*n) : "?")); };
    // Each call reports the bytes that are new, not a running total, so they have to be added up.
    events.progress = [&](std::uint64_t n) { seen.bytes += n; };
    events.finished = [&] { seen.events.push_back("Finished"); };
    return download_release(c, r, events);
  }

  fs::path root_;
  std::string package_;
  MinisignSigner signer_;
  std::unique_ptr<TlsTestServer> server_;
};

TEST_F(Updater, FallsBackPastAnUnreachableAndARefusingEndpoint) {
  serve([&](const std::string& path) { return release_host(path, signer_.sign(package_)); });
  // Port 9 on loopback: nothing listens there.
  auto c = config({"https://127.0.0.1:9/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}",
                   origin() + "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}",
                   origin() + "/releases/desktop/latest-{{target}}-{{arch}}.json"});
  // The first endpoint refuses the connection, the second answers 404 through release_host, and
  // the third has the document.
  auto r = check_for_update(c, std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->version, "0.2.0");
  // The unreachable endpoint leaves no trace, as it never got to this server. The two entries
  // prove the order and that the placeholders were filled in.
  EXPECT_EQ(server_->requests(), (std::vector<std::string>{"/api/desktop/update/linux/x86_64/0.1.5?bundle=deb",
                                                            "/releases/desktop/latest-linux-x86_64.json"}));
}

TEST_F(Updater, NoContentMeansNoUpdateAndStopsThere) {
  serve([](const std::string& path) {
    // A 204 is a valid answer and not a failure, so the second endpoint must not be asked. Its 500
    // would otherwise count as a request.
    if (path.rfind("/api/", 0) == 0) return HttpResponse{204, "No Content", ""};
    return HttpResponse{500, "Internal Server Error", ""};
  });
  auto r = check_for_update(config({origin() + "/api/x", origin() + "/releases/x.json"}), std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(Updater, WhenEveryEndpointFailsTheLastReasonIsReported) {
  serve([](const std::string& path) {
    if (path == "/a") return HttpResponse{503, "Service Unavailable", ""};
    return HttpResponse{200, "OK", "<html>maintenance</html>"};
  });
  auto r = check_for_update(config({origin() + "/a", origin() + "/b"}), std::chrono::seconds(10));
  EXPECT_EQ(r.error(), "Invalid update manifest: not JSON");
  // The same two failures in the other order give the other message, so the reason follows the
  // position in the list and not the kind of failure.
  r = check_for_update(config({origin() + "/b", origin() + "/a"}), std::chrono::seconds(10));
  EXPECT_EQ(r.error(), "Update check failed: HTTP 503 Service Unavailable");
}

TEST_F(Updater, AGoodPackageIsVerifiedAndKeptWithItsEvents) {
  serve([&](const std::string& path) { return release_host(path, signer_.sign(package_)); });
  auto c = config({origin() + "/releases/desktop/latest-{{target}}-{{arch}}.json"});
  auto release = check_for_update(c, std::chrono::seconds(10));
  ASSERT_TRUE(release && *release);
  Seen seen;
  auto file = download(c, **release, seen);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, root_ / "updates" / "songloft-zez_0.2.0_amd64.deb");
  EXPECT_EQ(songloft::testing::read_file(*file), package_);
  // The announced size is 150,005 bytes, the filler plus the five characters of the version.
  // Comparing the whole list also proves that each event came once and in this order.
  EXPECT_EQ(seen.events, (std::vector<std::string>{"Started " + std::to_string(package_.size()), "Finished"}));
  EXPECT_EQ(seen.bytes, package_.size());
  // The finished file must not have a partial one left beside it.
  EXPECT_FALSE(fs::exists(root_ / "updates" / "songloft-zez_0.2.0_amd64.deb.part"));
}

TEST_F(Updater, RefusedPackagesLeaveNothingBehind) {
  MinisignSigner stranger;
  struct Case {
    const char* name;
    std::string signature;
    std::optional<std::size_t> drop;
    std::string public_key;
    std::string error_prefix;
  };
  // The cases fail at different stages: the key, the content, the transfer, the configured key and
  // the signature text. The truncated one gets 60,000 of 150,005 bytes, and of its error only the
  // prefix is pinned.
  const Case cases[] = {
      {"another key", stranger.sign(package_), {}, signer_.public_key(),
       "Signature verification failed: the package was signed with a different key"},
      {"another package", signer_.sign(package_ + "!"), {}, signer_.public_key(),
       "Signature verification failed: the package does not match its signature"},
      {"truncated download", signer_.sign(package_), 60'000, signer_.public_key(), "Stream error: "},
      {"no key in this build", signer_.sign(package_), {}, "", "Invalid update public key: none is configured in this build"},
      {"malformed signature", "AAAA", {}, signer_.public_key(), "Invalid update signature: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the previous server before the next is built. serve alone would construct the new one,
    // and rewrite ca.pem, while the old one was still running.
    server_.reset();
    serve([&](const std::string& path) { return release_host(path, c.signature, c.drop); });
    auto cfg = config({origin() + "/releases/desktop/latest-{{target}}-{{arch}}.json"});
    cfg.public_key = c.public_key;
    // The check succeeds in every case, even with no key or a malformed signature, because both
    // are looked at only when the package is downloaded.
    auto release = check_for_update(cfg, std::chrono::seconds(10));
    ASSERT_TRUE(release && *release);
    Seen seen;
    auto file = download(cfg, **release, seen);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().rfind(c.error_prefix, 0), 0u) << file.error();
    // The folder may be missing, when the refusal came before it was created, or present but
    // empty. Neither a partial nor a complete package may stay.
    EXPECT_TRUE(!fs::exists(cfg.download_dir) || fs::is_empty(cfg.download_dir));
  }
}

TEST(PackageFileName, KeepsOnlyAPlainName) {
  // The query string is not part of the name.
  EXPECT_EQ(package_file_name("https://h/a/songloft-zez_0.2.0_amd64.deb?x=1"), "songloft-zez_0.2.0_amd64.deb");
  // The name is joined to the download folder, so a ".." or a slash could lead out of it. An
  // escaped slash is refused as well, and an empty name or one with a space also falls back to the
  // fixed name.
  for (const char* url : {"https://h/", "https://h", "https://h/a/..", "https://h/a%2F..%2Fb", "https://h/a b"})
    EXPECT_EQ(package_file_name(url), "update.pkg") << url;
}

}  // namespace
}  // namespace songloft::updates
