/*
 * Reads minisign public keys and signatures from text and checks them against bytes or a file.
 * Parsing tests the line count, Base64 and lengths before it copies anything into the fixed-size
 * arrays. verify and verify_file then settle on one message, the content itself or its BLAKE2b-512
 * digest, and pass it to check, which tests both signatures. The trusted comment is unproven text
 * until check returns it in Verified, so names_release belongs after that.
 */
#include "framework/minisign.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace framework::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";

// sodium_init gives 1 when the library was already set up, so 0 and 1 both count as ready. The
// static keeps the first answer, even a failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines split at LF; a CR before the LF is dropped so files written on other systems still read.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. Empty lines at the end are dropped
  // because the parsers test the exact line count; one in the middle still counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Checks no bounds: `from` must hold offset + N bytes, so callers test the decoded size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, const std::string& from, std::size_t offset) {
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<unsigned char>(from[offset + i]);
}

Parsed<Verified> check(const PublicKey& key, const Signature& sig, const unsigned char* message,
                       unsigned long long length) {
  if (!sodium_ready()) return std::string(kVerificationFailed);
  if (sig.key_id != key.key_id) return std::string(kDifferentKey);
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    return std::string(kVerificationFailed);
  // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
  // comment gives an 84-byte message. This ties the comment to this one signature: a comment
  // copied from another signature file fails here.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::string(kVerificationFailed);
  return Verified{sig.trusted_comment};
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // The extra 3 bytes cover a remainder lost by the division: 56 characters reserve 45 bytes and
  // decode to at most 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium can stop at a character outside the alphabet and still report
  // success, so the stop position is compared with the input's end.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string encode_base64(std::span<const unsigned char> bytes) {
  if (!sodium_ready()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Parsed<PublicKey> parse_public_key(std::string_view base64_of_file) {
  auto file = decode_base64(trim(base64_of_file));
  if (!file) return std::string("The public key is not valid Base64");
  return parse_public_key_file(*file);
}

Parsed<PublicKey> parse_public_key_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::string("The public key is not a minisign public key file");
  auto raw = decode_base64(lines[1]);
  if (!raw) return std::string("The public key's key line is not valid Base64");
  // The 42 bytes are the algorithm at 0, the key id at 2 and the key at 10; the copies below rely
  // on this size.
  if (raw->size() != 2 + 8 + 32 || std::string_view(*raw).substr(0, 2) != kKeyAlgorithm)
    return std::string("The public key is not an Ed25519 minisign key");
  PublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

Parsed<Signature> parse_signature(std::string_view text) {
  // Holds the decoded file when the input was Base64. `text` and its lines then point into this
  // string, so it must live until the fields are copied out.
  std::string decoded;
  text = trim(text);
  if (!text.starts_with(kUntrusted)) {
    auto file = decode_base64(text);
    if (!file) return std::string("The signature is not valid Base64");
    decoded = std::move(*file);
    text = decoded;
  }
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::string("The signature is not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  if (!raw) return std::string("The signature line is not valid Base64");
  // Taking a substr from 0 is valid even on an empty string, so the algorithm can be read before
  // the size is tested.
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (raw->size() != 2 + 8 + 64 || (algorithm != "Ed" && algorithm != "ED"))
    return std::string("The signature is not an Ed25519 minisign signature");
  auto global = decode_base64(lines[3]);
  if (!global) return std::string("The global signature line is not valid Base64");
  if (global->size() != 64) return std::string("The global signature has the wrong length");
  Signature sig;
  sig.prehashed = algorithm == "ED";
  copy_into(sig.key_id, *raw, 2);
  copy_into(sig.signature, *raw, 10);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

Parsed<Verified> verify(const PublicKey& key, const Signature& sig, std::span<const unsigned char> bytes) {
  if (!sig.prehashed) return check(key, sig, bytes.data(), bytes.size());
  // The hash runs before check gets to test sodium, so readiness is tested here too.
  if (!sodium_ready()) return std::string(kVerificationFailed);
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
  return check(key, sig, digest.data(), digest.size());
}

Parsed<Verified> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "Could not read " + file.filename().string() + " to verify it";
  if (!sodium_ready()) return std::string(kVerificationFailed);
  // Filled only without prehashing, where the signature check needs the content in one piece and
  // memory grows with the file. A prehashed file is digested chunk by chunk.
  std::vector<unsigned char> whole;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(1 << 16);
  // A short last read sets the fail flag, yet gcount still tells what arrived: a 100000-byte file
  // gives 65536 bytes, then 34464, and the loop ends.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    auto* begin = reinterpret_cast<const unsigned char*>(chunk.data());
    if (sig.prehashed)
      crypto_generichash_update(&state, begin, got);
    else
      whole.insert(whole.end(), begin, begin + got);
  }
  // Reaching the end sets only eof and fail; bad means a read error, after which partial content
  // must not be judged.
  if (in.bad()) return "Could not read " + file.filename().string() + " to verify it";
  if (!sig.prehashed) return check(key, sig, whole.data(), whole.size());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check(key, sig, digest.data(), digest.size());
}

bool names_release(std::string_view trusted_comment, std::string_view version, std::string_view target) {
  // Every such field must agree, so a comment naming two versions binds to neither.
  bool has_version = false, has_platform = false;
  // Two separators in a row give an empty field, which matches neither prefix. Values are compared
  // whole, so `version:1.2.0` does not satisfy version `1.2`.
  while (!trusted_comment.empty()) {
    auto end = trusted_comment.find_first_of(" \t");
    std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with("version:")) {
      if (field.substr(8) != version) return false;
      has_version = true;
    }
    if (field.starts_with("platform:")) {
      if (field.substr(9) != target) return false;
      has_platform = true;
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return has_version && has_platform;
}

}  // namespace framework::minisign
