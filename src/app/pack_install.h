// Installing a pet pack: kept files, checked downloads into a staging folder, and the folder swap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"

namespace app {

struct FetchResult {
  bool ok = false;    // the answer's whole body arrived
  long status = 0;    // with ok
  std::string error;  // without ok: the client's text
};

// Takes the next piece of a body; false stops the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;
// A GET of `url` with the given header lines, the body handed to `sink` only for a 2xx answer.
using Fetch =
    std::function<FetchResult(const std::string& url, const std::vector<std::string>& headers, const BodySink& sink)>;
using Rename = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct InstallResult {
  bool ok = false;
  std::string text;  // the installed folder, or the refusal
};

// True for a character a pack file name may hold.
bool allowed_pack_name(std::string_view name);
// Where a token may go: https, or plain http to a loopback host.
bool token_may_go_to(std::string_view url);
// "401 Unauthorized", "599 <unknown status code>".
std::string status_text(long status);

class PackInstaller {
 public:
  PackInstaller(std::filesystem::path app_data, Fetch fetch, Rename rename = {});

  // Runs one install; a call while another runs is refused, never run over the same staging folder.
  InstallResult install(const PackRequest& request, const std::function<void(const PackProgress&)>& progress);

 private:
  InstallResult run(const PackRequest& request, const std::function<void(const PackProgress&)>& progress);

  std::filesystem::path app_data_;
  Fetch fetch_;
  Rename rename_;
  std::mutex busy_;
};

}  // namespace app
