#pragma once
// Update packages are signed in the minisign format with Ed25519: the public
// key is a build setting (Base64 of the two-line key file), each release
// carries the Base64 of its signature file. Both the signature over the
// package and the one over the trusted comment must hold.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace songloft::updates {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 of the file; "Ed": over the file itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the Base64 of the key file or the key file's text itself.
// Errors start with "Invalid update public key: ".
Result<PublicKey> parse_public_key(const std::string& encoded);

// Accepts the Base64 of the signature file or its text itself.
// Errors start with "Invalid update signature: ".
Result<Signature> parse_signature(const std::string& encoded);

// Reads the file once. Errors: "Signature verification failed: {reason}".
Result<void> verify_file(const std::filesystem::path& file, const PublicKey& key, const Signature& sig);

}  // namespace songloft::updates
