// Minisign (Ed25519) public keys and signatures, and their verification over a bundle's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace framework::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signed over the BLAKE2b-512 digest of the bytes, "Ed": over the bytes
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Either the parsed value or the error text.
template <typename T>
using Parsed = std::variant<T, std::string>;

inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";

// Standard Base64 with padding; no line breaks or other characters allowed.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<const unsigned char> bytes);

// The key as the settings hold it: Base64 of the whole public-key file.
Parsed<PublicKey> parse_public_key(std::string_view base64_of_file);
// The public-key file's own text: an untrusted comment line, then the Base64 key line.
Parsed<PublicKey> parse_public_key_file(std::string_view file_text);

// The signature file's text, or Base64 of it (the form release answers carry).
Parsed<Signature> parse_signature(std::string_view text);

struct Verified {
  std::string trusted_comment;  // covered by the global signature
};

// Checks the key id, the signature over `bytes`, then the global signature over the trusted comment.
Parsed<Verified> verify(const PublicKey& key, const Signature& sig, std::span<const unsigned char> bytes);
// The same over a file's contents as they are read now.
Parsed<Verified> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

// Whether a verified trusted comment binds the signature to this release: it must hold the fields
// `version:<version>` and `platform:<target>`, separated by tabs or spaces.
bool names_release(std::string_view trusted_comment, std::string_view version, std::string_view target);

}  // namespace framework::minisign
