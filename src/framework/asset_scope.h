// Which local files the asset protocol may serve, and how their addresses and byte ranges read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// Folders by variable name without the "$": "APPDATA", "APPLOCALDATA", "RESOURCE".
using ScopeVars = std::map<std::string, std::filesystem::path, std::less<>>;

// The folders covered by globs of the form "<folder>/**" or "<folder>/**/*", in glob order,
// each once. Other glob forms, relative folders and unknown or empty variables are dropped,
// so the scope never grows beyond what a glob names.
std::vector<std::filesystem::path> scope_roots(std::span<const std::string_view> globs, const ScopeVars& vars);

struct AssetLookup {
  int status = 403;            // 200, 403 (refused) or 404 (in scope, missing)
  std::filesystem::path path;  // canonical, with status 200
};

// `url_path` is the request path of an asset address: "/" + the percent-encoded absolute path.
AssetLookup resolve_asset(std::string_view url_path, const std::vector<std::filesystem::path>& roots);

// The asset address of an absolute path, encoded as encodeURIComponent does.
std::string asset_url(const std::filesystem::path& file, std::string_view scheme = "tidlo-asset");

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

struct RangeRequest {
  enum class Kind { None, Satisfiable, Unsatisfiable };
  Kind kind = Kind::None;
  ByteRange range;  // with Satisfiable
};

// A Range header against a file of `size` bytes. Absent, malformed and multi-range headers
// are None: the whole file is served.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

struct AssetReply {
  int status = 403;  // 200, 206, 403, 404, 416, or 500 when reading fails
  std::string body;
  std::string_view mime;
  std::uint64_t size = 0;  // the whole file's, with 200, 206 and 416
  ByteRange range;         // with 206
};

// Resolves, opens and reads one asset request. The file is opened without following a final
// symlink and checked to be a regular file inside the scope through the open descriptor itself.
AssetReply serve_asset(std::string_view url_path, std::string_view range_header,
                       const std::vector<std::filesystem::path>& roots);

}  // namespace framework
