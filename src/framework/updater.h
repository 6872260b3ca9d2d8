// The updater's check and its download of a signed bundle, over an HTTP client given to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/install_replace.h"
#include "framework/update_release.h"

namespace framework {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // templates with {{target}} and {{current_version}}
  std::string pubkey;                  // Base64 of the minisign public-key file
  bool allow_loopback_http = false;    // builds with test hooks only
};

// Texts of network failures start with this, so the page can tell them from the others.
inline constexpr std::string_view kNetworkErrorPrefix = "network error: ";
inline constexpr std::string_view kNoPublicKey = "The updater has no public key set.";

// How long a request may take: a check is small, a download may be large but must keep moving.
enum class HttpPurpose { Check, Download };

struct HttpResult {
  bool ok = false;      // the transfer completed (whatever the status)
  long status = 0;      // the HTTP status, 0 when none came
  std::string error;    // why the transfer did not complete
  bool network = true;  // the failure lies in reaching the server, not in our handling of the body
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url`. For a 2xx answer `on_length` is called once the headers are in (with the announced
  // length, if any), then `on_body` with each piece of the body; either returning false stops the
  // transfer. Bodies of other answers are dropped.
  virtual HttpResult get(const std::string& url, HttpPurpose purpose,
                         const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                         const std::function<bool(std::string_view)>& on_body) = 0;
};

struct CheckResult {
  std::optional<Release> update;  // a release higher than the running version
  std::string error;              // non-empty when the check failed
};

// Asks the endpoints in turn until one gives an answer; only a higher version counts.
CheckResult check_for_update(HttpClient& http, const UpdaterSettings& settings, std::string_view target,
                             std::string_view current_version);

// What a download reports, in this order: Started (with the announced length), Progress (each
// piece's length), Finished.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};

struct DownloadResult {
  Staged bundle;      // the verified bundle, a temporary beside `target`, still open
  std::string error;  // non-empty on failure; then no file is left behind
};

// The largest bundle accepted.
inline constexpr std::uint64_t kMaxBundleBytes = 512ull << 20;

// Downloads the release's bundle into a fresh temporary beside `target`, flushed to disk, then
// verifies that file's bytes against the configured key.
DownloadResult download_verified(HttpClient& http, const UpdaterSettings& settings, const Release& release,
                                 const std::filesystem::path& target,
                                 const std::function<void(const DownloadEvent&)>& on_event);

}  // namespace framework
