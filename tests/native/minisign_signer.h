// A minisign signer made at test time: a fresh key pair, its setting text and signature files.
#pragma once

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "framework/minisign.h"

namespace minisign_test {

namespace ms = framework::minisign;

// Borrows the characters without copying, so the string behind the view must outlive the span.
inline std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The key id goes into both the public key text and each signature, which is how the two are
// matched. Signatures verify only against key() or pubkey_setting() of the same object, since each
// construction draws new keys.
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  KeyPair() {
    // sodium_init gives 0 the first time and 1 when already initialised, so a test may make
    // several key pairs.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    // The id is plain random bytes, not derived from the key.
    randombytes_buf(id, sizeof id);
  }

  // The raw form is the 2-byte tag, the 8-byte id and the 32-byte key: 42 bytes, or 56 Base64
  // characters without padding.
  std::string key_line() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id), 8).append(reinterpret_cast<const char*>(pk), 32);
    return ms::encode_base64(bytes_of(raw));
  }

  // The setting's form: Base64 of the whole public-key file.
  std::string pubkey_setting() const {
    // Sixteen digits and a terminator. Each snprintf writes two digits plus a NUL that the next
    // one overwrites. The id is printed last byte first, so 01 02 … 08 reads 0807060504030201.
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
    std::string file = "untrusted comment: minisign public key " + std::string(hex) + "\n" + key_line() + "\n";
    return ms::encode_base64(bytes_of(file));
  }

  // Goes through the real parser, so a setting it rejects makes std::get throw.
  ms::PublicKey key() const { return std::get<ms::PublicKey>(ms::parse_public_key(pubkey_setting())); }

  // A signature file as the release tooling writes it.
  std::string sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
    // Declared outside the branch because message may point at it until the signing call below.
    unsigned char digest[64];
    const unsigned char* message = bytes_of(data).data();
    unsigned long long length = data.size();
    // In prehashed mode the signature covers the 64-byte BLAKE2b digest, not the data; the tag
    // "ED" instead of "Ed" tells a verifier which to check.
    if (prehashed) {
      crypto_generichash(digest, sizeof digest, message, length, nullptr, 0);
      message = digest;
      length = sizeof digest;
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, message, length, sk);
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(id), 8).append(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the 64 raw signature bytes followed by the comment text alone,
    // without tag, id or the "trusted comment: " label. Changing the comment therefore breaks this
    // signature but not the first.
    std::string global_input(reinterpret_cast<const char*>(sig), 64);
    global_input += trusted_comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, bytes_of(global_input).data(), global_input.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + ms::encode_base64(bytes_of(raw)) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + ms::encode_base64({global, sizeof global}) +
           "\n";
  }
};

}  // namespace minisign_test
