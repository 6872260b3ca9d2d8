// The updater's request address, the update server's release answer, and version order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

inline constexpr std::string_view kInvalidReleaseJson = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kInsecureDownload =
    "The update download address must use a secure protocol like `https`.";

// Percent-encodes everything but the unreserved characters, so a value cannot add query fields.
std::string url_encode(std::string_view value);

// Replaces every `{{target}}` and `{{current_version}}` with the encoded values.
std::string expand_endpoint(std::string_view endpoint_template, std::string_view target,
                            std::string_view current_version);

// Empty when the first endpoint may be asked, else the refusal text. Plain http to this machine
// passes only with `allow_loopback_http` (builds with test hooks).
std::string check_endpoints(const std::vector<std::string>& endpoints, bool allow_loopback_http = false);

// MAJOR.MINOR.PATCH with an optional pre-release; build metadata is kept but never compared.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

std::optional<Version> parse_version(std::string_view text);

// Only a higher version is an update; unparsable versions never are.
bool is_update(std::string_view offered, std::string_view running);

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// Reads the flat answer, or the one naming platforms looked up under `target`.
std::variant<Release, std::string> parse_release(std::string_view json_text, std::string_view target,
                                                 bool allow_loopback_http = false);

}  // namespace framework
