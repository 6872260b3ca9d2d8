// The installed pet pack on disk: its folders, whether one is installed, and reading its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct PackFolders {
  std::filesystem::path installed;  // cat-pack
  std::filesystem::path staging;    // cat-pack.new
  std::filesystem::path backup;     // cat-pack.old
};

PackFolders pack_folders(const std::filesystem::path& app_data);

// The installed pack's folder when its manifest is a regular file (links followed); none
// otherwise, and when `app_data` is empty (not resolved).
std::optional<std::string> cat_pack_base(const std::filesystem::path& app_data);

// The system's text for an error number, as the page is shown it: "<description> (os error N)".
std::string os_error_text(int err);

struct FileRead {
  bool ok = false;
  std::vector<std::uint8_t> bytes;  // with ok
  std::string error;                // without ok: the refusal text
};

// One file of the installed pack by its path relative to the pack folder. The path must stay
// inside the pack folder after links are followed, and only regular files are read.
FileRead read_cat_file(const std::filesystem::path& app_data, const std::string& rel);

}  // namespace app
