/*
 * Finds a newer release and fetches its bundle, using only the HTTP client handed in. A check asks
 * the configured endpoints one after another and turns the first usable answer into a release or
 * into nothing. A download takes such a release, streams its bundle into a temporary file beside
 * the target, then checks that file's signature. Both report failure as text in their result, and
 * an empty error with no release means nothing newer exists.
 */
#include "framework/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <variant>

#include "framework/install_replace.h"
#include "framework/minisign.h"

namespace framework {
namespace fs = std::filesystem;

namespace {

// A release answer is small; anything larger is not one.
constexpr std::size_t kMaxReleaseAnswer = 1 << 20;

std::string network_error(const std::string& detail) { return std::string(kNetworkErrorPrefix) + detail; }

DownloadResult failure(std::string text) {
  DownloadResult r;
  r.error = std::move(text);
  return r;
}

}  // namespace

CheckResult check_for_update(HttpClient& http, const UpdaterSettings& settings, std::string_view target,
                             std::string_view current_version) {
  // Every endpoint is examined before the first request, so one refused address fails the whole
  // check.
  if (std::string refusal = check_endpoints(settings.endpoints, settings.allow_loopback_http); !refusal.empty())
    return {std::nullopt, refusal};
  std::string last_error;
  for (const auto& endpoint : settings.endpoints) {
    const std::string url = expand_endpoint(endpoint, target, current_version);
    std::string body;
    bool too_large = false;
    HttpResult r = http.get(
        url, HttpPurpose::Check, [](std::optional<std::uint64_t>) { return true; },
        [&](std::string_view piece) {
          // Tested before appending, so the body never grows past 1 MiB; exactly 1048576 bytes
          // still pass.
          if (body.size() + piece.size() > kMaxReleaseAnswer) {
            too_large = true;
            return false;
          }
          body.append(piece);
          return true;
        });
    // Looked at before the transfer's own result, since stopping it from the callback also makes
    // that result a failure.
    if (too_large) {
      last_error = std::string(kInvalidReleaseJson);
      continue;
    }
    if (!r.ok) {
      last_error = r.network ? network_error(r.error) : r.error;
      continue;
    }
    // No content: nothing newer is published.
    if (r.status == 204) return {};
    // A 404 or 500, for instance, counts as a bad answer and moves on to the next endpoint.
    if (r.status < 200 || r.status > 299) {
      last_error = std::string(kInvalidReleaseJson);
      continue;
    }
    auto parsed = parse_release(body, target, settings.allow_loopback_http);
    // A 2xx answer that does not parse ends the check; later endpoints are tried only after a
    // failed transfer, an oversized body or a bad status.
    if (auto* error = std::get_if<std::string>(&parsed)) return {std::nullopt, *error};
    auto& release = std::get<Release>(parsed);
    if (!is_update(release.version, current_version)) return {};
    return {std::move(release), {}};
  }
  return {std::nullopt, last_error};
}

DownloadResult download_verified(HttpClient& http, const UpdaterSettings& settings, const Release& release,
                                 const fs::path& target, const std::function<void(const DownloadEvent&)>& on_event) {
  // Key, signature and address are all settled before a file is made or a request sent, so these
  // returns have nothing to clean up.
  if (settings.pubkey.empty()) return failure(std::string(kNoPublicKey));
  auto key = minisign::parse_public_key(settings.pubkey);
  if (auto* error = std::get_if<std::string>(&key)) return failure(*error);
  auto signature = minisign::parse_signature(release.signature);
  if (auto* error = std::get_if<std::string>(&signature)) return failure(*error);
  if (check_endpoints({release.url}, settings.allow_loopback_http) != "")
    return failure(std::string(kInsecureDownload));

  Staged staged;
  if (std::string error = stage_beside(target, staged); !error.empty()) return failure(error);
  // The callbacks can only answer false, so the reason for stopping is kept here and read before
  // the client's more general error.
  std::string write_error, size_error;
  std::uint64_t received = 0;
  HttpResult r = http.get(
      release.url, HttpPurpose::Download,
      [&](std::optional<std::uint64_t> length) {
        if (length && *length > kMaxBundleBytes) {
          size_error = "The update bundle is larger than the updater accepts.";
          return false;
        }
        on_event({DownloadEvent::Kind::Started, length, 0});
        return true;
      },
      [&](std::string_view piece) {
        // Counted again piece by piece, because the announced length may be absent or wrong.
        received += piece.size();
        if (received > kMaxBundleBytes) {
          size_error = "The update bundle is larger than the updater accepts.";
          return false;
        }
        write_error = write_staged(staged, piece);
        if (!write_error.empty()) return false;
        on_event({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
        return true;
      });
  // Once the temporary exists, failures must leave through this helper, which discards the file
  // first.
  auto fail = [&](std::string text) {
    discard_staged(staged);
    return failure(std::move(text));
  };
  if (!size_error.empty()) return fail(size_error);
  if (!write_error.empty()) return fail(write_error);
  if (!r.ok) return fail(r.network ? network_error(r.error) : r.error);
  if (r.status < 200 || r.status > 299)
    return fail(network_error("the update download answered HTTP " + std::to_string(r.status)));
  if (::fsync(staged.fd.get()) != 0) return fail("cannot flush the update's file");
  // Finished means received and flushed, not accepted: the signature check below can still fail
  // the download.
  on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});

  // The file on disk is what gets installed, so that is what is verified.
  auto verified =
      minisign::verify_file(std::get<minisign::PublicKey>(key), std::get<minisign::Signature>(signature), staged.path);
  if (auto* error = std::get_if<std::string>(&verified)) return fail(*error);
  return {std::move(staged), {}};
}

}  // namespace framework
