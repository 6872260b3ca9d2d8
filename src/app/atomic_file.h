// Whole-file replacement and bounded reads for the shell's small local files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Writes all of `data` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::string_view data);

// Replaces `file` with `content`: a fresh temporary in the same folder, created with exactly `mode`,
// flushed to disk and renamed over the target. On failure the previous file is left as it was.
bool write_file_atomic(const std::filesystem::path& file, std::string_view content, mode_t mode);

// The whole content of the regular file `file` (a symbolic link is not followed), or none when it
// cannot be read or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace app
