// The user's folders for this application, resolved once from the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace framework {

struct Paths {
  std::filesystem::path app_data;  // window state, sign-in cache, pet pack
  std::filesystem::path app_log;   // daily log files
  std::filesystem::path web_data;  // the web views' storage
  std::filesystem::path runtime;   // single-instance lock and socket
  std::optional<std::filesystem::path> downloads;
};

// Empty paths mean the folder cannot be resolved (no HOME).
Paths resolve_paths(std::string_view identifier);

// Creates `dir` and its missing parents with mode 0700; true when it exists afterwards.
bool ensure_private_dir(const std::filesystem::path& dir);

}  // namespace framework
