/*
 * Reads minisign public keys and signatures and checks a package file against them with libsodium.
 * Both parsers unwrap the text, split it into lines and copy fixed-size fields out of the decoded
 * lines, testing each length before the copy. verify_file takes their results, compares the key
 * ids and then checks two signatures: one over the package, one over the trusted comment. Each of
 * the three makes sure the library is initialised, so callers need no setup step.
 */
#include "updates/signature.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace songloft::updates {

namespace {

bool sodium_ready() {
  // The static local runs sodium_init once, even with several threads. It returns 1 when the
  // library was already initialised, hence >= 0 rather than == 0.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium stops at the first character it cannot decode and may still
  // report success. Comparing `end` with the end of the text is what rejects trailing junk.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return s.substr(i);
}

// Blank lines in the middle are kept, so line indexes stay true, but a final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// The key and signature files may arrive as they are or wrapped in Base64
// (the form that fits in one line of configuration or JSON).
std::string unwrap(const std::string& encoded) {
  const std::string t = trim(encoded);
  // Plain text is recognised first; its spaces and colon are outside the Base64 alphabet, so the
  // two forms cannot be confused.
  if (t.rfind("untrusted comment:", 0) == 0) return t;
  if (auto bytes = base64_decode(t)) return std::string(bytes->begin(), bytes->end());
  // Text in neither form goes back as it is, and the caller's line checks report it.
  return t;
}

constexpr const char* kUntrusted = "untrusted comment:";
// The trailing space counts: parse_signature cuts off exactly this length to get the signed
// comment text.
constexpr const char* kTrusted = "trusted comment: ";

}  // namespace

Result<PublicKey> parse_public_key(const std::string& encoded) {
  const auto bad = [](const std::string& why) { return err("Invalid update public key: " + why); };
  if (!sodium_ready()) return bad("the signature library cannot start");
  if (trim(encoded).empty()) return bad("none is configured in this build");
  const auto lines = lines_of(unwrap(encoded));
  if (lines.size() < 2 || lines[0].rfind(kUntrusted, 0) != 0) return bad("expected a comment line and a key line");
  const auto raw = base64_decode(trim(lines[1]));
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42) return bad("the key line is not a 42-byte key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return bad("not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(const std::string& encoded) {
  const auto bad = [](const std::string& why) { return err("Invalid update signature: " + why); };
  if (!sodium_ready()) return bad("the signature library cannot start");
  const auto lines = lines_of(unwrap(encoded));
  if (lines.size() < 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return bad("expected four lines: comment, signature, trusted comment, global signature");
  const auto raw = base64_decode(trim(lines[1]));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!raw || raw->size() != 74) return bad("the signature line is not a 74-byte signature");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else if (!((*raw)[0] == 'E' && (*raw)[1] == 'd'))
    return bad("unknown signature algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The comment is not trimmed, as the global signature covers these exact bytes; losing a
  // trailing space would make verify_file fail.
  sig.trusted_comment = lines[2].substr(std::strlen(kTrusted));
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return bad("the global signature is not 64 bytes");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_file(const std::filesystem::path& file, const PublicKey& key, const Signature& sig) {
  const auto fail = [](const std::string& why) { return err("Signature verification failed: " + why); };
  if (!sodium_ready()) return fail("the signature library cannot start");
  // The id only tells which key was used and proves nothing by itself; the signature checks below
  // decide.
  if (sig.key_id != key.key_id) return fail("the package was signed with a different key");

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.filename().string());
  std::vector<std::uint8_t> message;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // No key and the maximum output of 64 bytes make this plain BLAKE2b-512, the digest that
    // prehashed signatures cover.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buf(1 << 16);
    while (in) {
      // The last read usually falls short and sets the fail bit, yet gcount() still counts its
      // bytes, so they must be hashed before the loop tests `in` again. A file of 100,000 bytes is
      // read as 65,536 and then 34,464.
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    // Only bad() signals a read error here; the fail bit is also set by the normal short read at
    // the end.
    if (in.bad()) return fail("cannot read " + file.filename().string());
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    // This form signs the file's own bytes, so the whole package is held in memory.
    message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + file.filename().string());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) != 0)
    return fail("the package does not match its signature");

  // The trusted comment is signed together with the signature, so neither
  // can be swapped for another release's.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // "trusted comment: " prefix.
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("the trusted comment does not match its signature");
  return {};
}

}  // namespace songloft::updates
