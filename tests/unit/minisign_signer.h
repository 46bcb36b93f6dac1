/*
 * Builds minisign text straight from libsodium calls. The constructor draws one key pair and one
 * key id, and both the public key and every signature carry that id, so a verifier can match them.
 * Key and signature bytes are encoded once for their own line, and the finished file text is then
 * encoded again as a whole.
 */
#pragma once
// Makes update signing keys and signatures in the minisign format for tests:
// a fresh Ed25519 pair per test, never a key kept in the repository.
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

namespace songloft::testing {

inline std::string base64(const std::string& bytes) {
  // The macro counts a terminating NUL: three bytes need 4 characters plus 1, and the string is
  // cut from 5 back to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class MinisignSigner {
 public:
  MinisignSigner() {
    // A return of 1 means the library was already started, so only negative values are failures.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Base64 of the two-line public key file, as the build setting holds it.
  std::string public_key() const {
    // The layout is fixed: 2 tag bytes, 8 of key id and 32 of key, 42 in all.
    std::string raw = "Ed" + bytes(key_id_) + bytes(pk_);
    return base64("untrusted comment: minisign public key " + hex_id() + "\n" + base64(raw) + "\n");
  }

  // Base64 of the four-line signature file over `message`.
  std::string sign(const std::string& message, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1765843200\tfile:update.deb") const {
    std::string signed_bytes = message;
    // The prehashed form signs a 64-byte BLAKE2b digest and is tagged "ED"; the other signs the
    // message itself and is tagged "Ed". Tag and signed bytes must change together.
    if (prehashed) {
      std::string digest(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
      signed_bytes = digest;
    }
    const std::string sig = detached(signed_bytes);
    // Covers the signature followed by the trusted comment, so altering the comment alone breaks
    // verification.
    const std::string global = detached(sig + trusted_comment);
    return base64("untrusted comment: signature from minisign secret key\n" +
                  base64(std::string(prehashed ? "ED" : "Ed") + bytes(key_id_) + sig) + "\ntrusted comment: " +
                  trusted_comment + "\n" + base64(global) + "\n");
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string detached(const std::string& m) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk_.data());
    return sig;
  }
  std::string hex_id() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    // Prints the id as a little-endian number, last byte first: bytes 01 to 08 give
    // 0807060504030201.
    for (int i = 7; i >= 0; --i) s += {hex[key_id_[i] >> 4], hex[key_id_[i] & 15]};
    return s;
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace songloft::testing
