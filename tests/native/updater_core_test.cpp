/*
 * Checks the updater's decisions without a network: whether a signature holds, whether a version
 * is newer, which address to ask and what an answer says. Signatures are made on the spot by a
 * test KeyPair and run through the same parse and verify calls for both minisign algorithms. Most
 * tests are tables whose outcome, good or bad, is reduced to one string or flag. Exact error texts
 * are compared, so a refusal for the wrong reason also fails.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "framework/minisign.h"
#include "framework/update_release.h"
#include "minisign_signer.h"

namespace {

namespace ms = framework::minisign;
using minisign_test::bytes_of;
using minisign_test::KeyPair;

// Runs parse, then verify, and folds the outcome into one string. The "parse: " prefix separates a
// malformed signature from a well-formed one that does not match.
std::string verify_text(const ms::PublicKey& key, std::string_view signature_text, std::string_view data) {
  auto sig = ms::parse_signature(signature_text);
  if (auto* error = std::get_if<std::string>(&sig)) return "parse: " + *error;
  auto result = ms::verify(key, std::get<ms::Signature>(sig), bytes_of(data));
  if (auto* error = std::get_if<std::string>(&result)) return *error;
  return "ok: " + std::get<ms::Verified>(result).trusted_comment;
}

constexpr std::string_view kData = "the update bundle's bytes\x00\x01\xff and more";
constexpr std::string_view kComment = "timestamp:1766000000\tversion:0.9.9\tplatform:linux-x86_64";

std::string replace_line(std::string text, int index, std::string_view line) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
  return text.replace(begin, text.find('\n', begin) - begin, line);
}

TEST(Minisign, VerifiesOnlyTheSignedBytesWithTheSignersKey) {
  const KeyPair signer, other;
  const std::string data(kData);
  std::string flipped = data;
  flipped[3] ^= 0x01;
  // Minisign signs either the data itself (Ed) or its BLAKE2b hash (ED), and both forms must give
  // the same results.
  for (bool prehashed : {false, true}) {
    const std::string good = signer.sign(data, prehashed, kComment);
    std::string sig_line = good.substr(good.find('\n') + 1);
    sig_line = sig_line.substr(0, sig_line.find('\n'));
    struct Case {
      const char* name;
      // `key_from` names the pair whose public key verifies; it need not be the pair that signed.
      std::string key_from, signature, data, expected;
    } cases[] = {
        {"valid", "signer", good, data, "ok: " + std::string(kComment)},
        {"valid as Base64 of the file", "signer", ms::encode_base64(bytes_of(good)), data,
         "ok: " + std::string(kComment)},
        {"one byte of the data flipped", "signer", good, flipped, std::string(ms::kVerificationFailed)},
        {"data cut short", "signer", good, data.substr(0, data.size() - 1), std::string(ms::kVerificationFailed)},
        {"another key", "other", good, data, std::string(ms::kDifferentKey)},
        {"trusted comment altered", "signer",
         replace_line(good, 2, "trusted comment: timestamp:1766000000\tversion:9.9.9\tplatform:linux-x86_64"), data,
         std::string(ms::kVerificationFailed)},
        {"signature made by another key under our key id", "signer",
         [&] {
           // Signs with the other pair's secret key but carries the signer's id. The id comparison
           // therefore passes, and only the signature check itself can refuse it. The plain
           // "another key" case stops earlier, at the differing id.
           KeyPair forger = other;
           std::copy(std::begin(signer.id), std::end(signer.id), forger.id);
           return forger.sign(data, prehashed, kComment);
         }(),
         data, std::string(ms::kVerificationFailed)},
        {"bad Base64 in the signature line", "signer", replace_line(good, 1, "!!" + sig_line.substr(2)), data,
         "parse: The signature line is not valid Base64"},
        {"bad Base64 of the whole file", "signer", "not*base64", data, "parse: The signature is not valid Base64"},
        {"trusted comment missing", "signer", replace_line(good, 2, "comment: x"), data,
         "parse: The signature is not a minisign signature file"},
        {"empty", "signer", "", data, "parse: The signature is not a minisign signature file"},
    };
    for (const auto& c : cases) {
      const auto key = c.key_from == "signer" ? signer.key() : other.key();
      EXPECT_EQ(verify_text(key, c.signature, c.data), c.expected) << c.name << (prehashed ? " (ED)" : " (Ed)");
    }
  }
}

TEST(Minisign, VerifiesAFileAsItIsOnDisk) {
  const KeyPair signer;
  // The process id keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("tidlo-upd-" + std::to_string(getpid()));
  // Large enough that a reader with a modest buffer must join several pieces, with one odd byte in
  // the middle so that the content is not uniform.
  std::string big(300000, 'x');
  big[123456] = 'y';
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is verified.
  std::ofstream(path, std::ios::binary) << big;
  for (bool prehashed : {false, true}) {
    auto sig = std::get<ms::Signature>(ms::parse_signature(signer.sign(big, prehashed, kComment)));
    EXPECT_TRUE(std::holds_alternative<ms::Verified>(ms::verify_file(signer.key(), sig, path)));
    // Signed over one byte more than the file holds, so the signature parses well but must not
    // match.
    auto altered = std::get<ms::Signature>(ms::parse_signature(signer.sign(big + "!", prehashed, kComment)));
    EXPECT_EQ(std::get<std::string>(ms::verify_file(signer.key(), altered, path)), ms::kVerificationFailed);
  }
  std::filesystem::remove(path);
  // With the file gone, a valid signature must still end in an error value rather than a Verified.
  auto sig = std::get<ms::Signature>(ms::parse_signature(signer.sign(big, true, kComment)));
  EXPECT_TRUE(std::holds_alternative<std::string>(ms::verify_file(signer.key(), sig, path)));
}

TEST(Minisign, ParsesThePublicKeySettingAndRefusesMalformedOnes) {
  const KeyPair pair;
  const std::string setting = pair.pubkey_setting();
  // Base64 writes 3 bytes as 4 characters, so 152 characters stand for a key file of 112 to 114
  // bytes.
  EXPECT_EQ(setting.size(), 152u);
  auto key = std::get<ms::PublicKey>(ms::parse_public_key(setting));
  EXPECT_TRUE(std::equal(key.key.begin(), key.key.end(), pair.pk));
  EXPECT_TRUE(std::equal(key.key_id.begin(), key.key_id.end(), pair.id));

  // The setting is the whole key file in Base64, and the key line within it is Base64 again. The
  // cases break one layer at a time to reach each error.
  auto file_of = [](std::string text) { return ms::encode_base64(bytes_of(text)); };
  // A key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The
  // last case cuts it to 41.
  std::string raw = "Ed" + std::string(8, 'i') + std::string(32, 'k');
  std::string wrong_alg = "Xy" + raw.substr(2);
  struct Case {
    const char* name;
    std::string setting, expected;
  } cases[] = {
      {"not Base64", "%%%", "The public key is not valid Base64"},
      {"one line only", file_of("untrusted comment: k\n"), "The public key is not a minisign public key file"},
      {"no comment line", file_of("hello\n" + pair.key_line() + "\n"),
       "The public key is not a minisign public key file"},
      {"key line not Base64", file_of("untrusted comment: k\n@@@@\n"), "The public key's key line is not valid Base64"},
      {"other algorithm", file_of("untrusted comment: k\n" + ms::encode_base64(bytes_of(wrong_alg)) + "\n"),
       "The public key is not an Ed25519 minisign key"},
      {"key too short", file_of("untrusted comment: k\n" + ms::encode_base64(bytes_of(raw.substr(0, 41))) + "\n"),
       "The public key is not an Ed25519 minisign key"},
  };
  for (const auto& c : cases) {
    auto parsed = ms::parse_public_key(c.setting);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.name;
    EXPECT_EQ(std::get<std::string>(parsed), c.expected) << c.name;
  }
}

// The comment is split at tabs or spaces and whole fields are compared, so neither `0.9.99` nor
// `xversion:0.9.9` passes for the offered version. Both fields are required, and a second,
// conflicting version refuses the comment.
TEST(Minisign, TrustedCommentMustNameTheOfferedVersionAndPlatform) {
  struct Case {
    std::string_view comment;
    bool names;
  } cases[] = {
      {kComment, true},
      {"version:0.9.9 platform:linux-x86_64", true},
      {"timestamp:1766000000\tfile:tidlo-app", false},
      {"version:0.9.9", false},
      {"platform:linux-x86_64", false},
      {"version:0.9.8 platform:linux-x86_64", false},  // an older signed build relabelled
      {"version:0.9.9 platform:darwin-aarch64", false},
      {"version:0.9.99 platform:linux-x86_64", false},
      {"version:0.9.9 version:0.9.1 platform:linux-x86_64", false},
      {"xversion:0.9.9 platform:linux-x86_64", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ms::names_release(c.comment, "0.9.9", "linux-x86_64"), c.names) << c.comment;
}

// Follows semantic versioning: numbers compare as numbers, so rc.10 is above rc.9 and 0.10.0 above
// 0.9.8. A pre-release ranks below its release, a numeric identifier below a textual one, and
// build metadata after `+` does not count. If either version is malformed, or a number is too
// large as in the case of twenty nines, the answer is no update.
TEST(UpdateVersion, OnlyAHigherVersionIsAnUpdate) {
  struct Case {
    std::string_view offered, running;
    bool update;
  } cases[] = {
      {"0.9.8", "0.9.8", false},
      {"0.9.7", "0.9.8", false},
      {"0.9.9", "0.9.8", true},
      {"0.10.0", "0.9.8", true},
      {"1.0.0", "0.9.8", true},
      {"0.9.8-rc.1", "0.9.8", false},
      {"0.9.9-rc.1", "0.9.8", true},
      {"0.9.8", "0.9.8-rc.1", true},
      {"0.9.8-rc.2", "0.9.8-rc.1", true},
      {"0.9.8-rc.10", "0.9.8-rc.9", true},
      {"0.9.8-rc.1", "0.9.8-rc", true},
      {"0.9.8-beta", "0.9.8-alpha", true},
      {"0.9.8-alpha", "0.9.8-1", true},
      {"0.9.8+build.7", "0.9.8", false},
      {"0.9.8+b2", "0.9.8+b1", false},
      {"0.9.9+b1", "0.9.8", true},
      {"", "0.9.8", false},
      {"0.9", "0.9.8", false},
      {"v0.9.9", "0.9.8", false},
      {"0.9.9.1", "0.9.8", false},
      {"00.9.9", "0.9.8", false},
      {"0.9.9-", "0.9.8", false},
      {"0.9.9-rc..1", "0.9.8", false},
      {"0.9.9-01", "0.9.8", false},
      {"0.9.9+", "0.9.8", false},
      {"99999999999999999999.0.0", "0.9.8", false},
      {" 0.9.9", "0.9.8", false},
      {"0.9.9", "garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::is_update(c.offered, c.running), c.update) << c.offered;
}

// Values are percent-encoded as they go in, so `a&b=c` cannot add a query parameter of its own. A
// target that looks like a placeholder ends up as %7B%7B...%7D%7D and is not expanded in turn.
TEST(UpdateEndpoint, ExpandsPlaceholdersWithEncodedValues) {
  constexpr std::string_view kTemplate =
      "https://tidlo.example.invalid:8443/admin-api/vintra/tidlo/updater/"
      "latest?platform={{target}}&cv={{current_version}}";
  struct Case {
    std::string_view target, version, expected;
  } cases[] = {
      {"linux-x86_64", "0.9.8",
       "https://tidlo.example.invalid:8443/admin-api/vintra/tidlo/updater/latest?platform=linux-x86_64&cv=0.9.8"},
      {"a&b=c", "1.0.0+x y",
       "https://tidlo.example.invalid:8443/admin-api/vintra/tidlo/updater/latest?platform=a%26b%3Dc&cv=1.0.0%2Bx%20y"},
      {"{{current_version}}", "0.9.8",
       "https://tidlo.example.invalid:8443/admin-api/vintra/tidlo/updater/"
       "latest?platform=%7B%7Bcurrent_version%7D%7D&cv=0.9.8"},
      {"", "", "https://tidlo.example.invalid:8443/admin-api/vintra/tidlo/updater/latest?platform=&cv="},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::expand_endpoint(kTemplate, c.target, c.version), c.expected);
  // A placeholder is replaced wherever it occurs, but must be spelled exactly: the one with a
  // space inside stays as it is.
  EXPECT_EQ(framework::expand_endpoint("x{{target}}{{target}}{{ target}}", "t", "v"), "xtt{{ target}}");
}

// An empty string means the list is accepted. One address that is not https refuses the whole
// list, even after a good one, and the scheme is matched without regard to case.
TEST(UpdateEndpoint, RefusesMissingOrInsecureEndpoints) {
  EXPECT_EQ(framework::check_endpoints({}), framework::kNoEndpoints);
  EXPECT_EQ(framework::check_endpoints({"http://host/x"}), framework::kInsecureEndpoint);
  EXPECT_EQ(framework::check_endpoints({"https://a/x", "ftp://b"}), framework::kInsecureEndpoint);
  EXPECT_EQ(framework::check_endpoints({"HTTPS://host/x"}), "");
}

// An answer carries its url and signature either at the top level or under `platforms`, keyed by
// target. A missing platform and a plain http download have errors of their own; the other defects
// share one. Notes and date may be absent, and null notes read as empty.
TEST(UpdateRelease, ReadsFlatAndPerPlatformAnswers) {
  const std::string invalid(framework::kInvalidReleaseJson);
  struct Case {
    const char* name;
    std::string_view json;
    std::string expected;  // "version url signature notes|pub_date", or the error
  } cases[] = {
      {"flat",
       R"({"version":"0.9.9","notes":"n","pub_date":"2026-12-01T00:00:00Z","url":"https://h/b","signature":"c2ln"})",
       "0.9.9 https://h/b c2ln n|2026-12-01T00:00:00Z"},
      {"flat without notes or date", R"({"version":"0.9.9","url":"https://h/b","signature":"c2ln","notes":null})",
       "0.9.9 https://h/b c2ln |"},
      {"per platform with the target",
       R"({"version":"1.0.0","notes":"n","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"},"linux-x86_64":{"url":"https://h/lin","signature":"l"}}})",
       "1.0.0 https://h/lin l n|"},
      {"per platform without the target",
       R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"}}})",
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"platforms not an object", R"({"version":"1.0.0","platforms":[]})", invalid},
      {"platform entry lacks its signature", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h"}}})",
       invalid},
      {"not JSON", "<html>502 Bad Gateway</html>", invalid},
      {"empty", "", invalid},
      {"an array", "[]", invalid},
      {"no version", R"({"url":"https://h/b","signature":"s"})", invalid},
      {"version not a text", R"({"version":1,"url":"https://h/b","signature":"s"})", invalid},
      {"version not semantic", R"({"version":"latest","url":"https://h/b","signature":"s"})", invalid},
      {"no url", R"({"version":"0.9.9","signature":"s"})", invalid},
      {"empty signature", R"({"version":"0.9.9","url":"https://h/b","signature":""})", invalid},
      {"plain http download", R"({"version":"0.9.9","url":"http://h/b","signature":"s"})",
       std::string(framework::kInsecureDownload)},
  };
  for (const auto& c : cases) {
    auto parsed = framework::parse_release(c.json, "linux-x86_64");
    // The release's fields or the error go into one string, so a single comparison covers both
    // outcomes.
    std::string got;
    if (auto* r = std::get_if<framework::Release>(&parsed))
      got = r->version + " " + r->url + " " + r->signature + " " + r->notes + "|" + r->pub_date;
    else
      got = std::get<std::string>(parsed);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
