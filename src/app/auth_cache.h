// The sign-in cache file: the page's three sign-in strings, readable by the user alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/records.h"

namespace app {

inline constexpr std::string_view kAuthCacheFileName = "auth-cache.json";

// The largest file text, in bytes, that is written and read back; a save never writes a file that
// a load would refuse.
inline constexpr std::size_t kAuthCacheMaxBytes = 1 << 20;

// Strict reading of the file's text: an object with the three string members, or an array of
// exactly three strings; none otherwise.
std::optional<AuthCache> parse_auth_cache(std::string_view text);

// {"token":"…","account":"…","refresh_token":"…"}, with only what JSON requires escaped.
std::string serialize_auth_cache(const AuthCache& cache);

// Creates `dir` (0700) and replaces the file with an owner-only (0600) one. False when `dir` is
// empty, a value is not UTF-8, the text would exceed kAuthCacheMaxBytes, or the folder or file
// cannot be written; the old file is kept then.
bool save_auth_cache(const std::filesystem::path& dir, const AuthCache& cache);

std::optional<AuthCache> load_auth_cache(const std::filesystem::path& dir);

}  // namespace app
