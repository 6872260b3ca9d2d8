// Whole-file replacement and bounded reads for small local files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// Writes all of `data` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::string_view data);

// Replaces `file` with `content`: a fresh temporary in the same folder, created with exactly `mode`,
// flushed to disk and renamed over the target. On failure the previous file is left as it was.
bool write_file_atomic(const std::filesystem::path& file, std::string_view content, mode_t mode);

// The target name of `name` when it has the form of a temporary of write_file_atomic:
// ".<target>.tmp-<pid>-<count>-<8 hex digits>"; none otherwise.
std::optional<std::string_view> atomic_temp_target(std::string_view name);

// Removes the temporaries that writes cut short (a crash, a kill) left in `dir`: regular files of
// this user, named as atomic_temp_target reads them, for a target that `ours` accepts. Neither
// `dir` nor an entry is followed through a symbolic link, and subfolders are not entered. Only
// for a start, before this process writes into `dir`; a missing folder is nothing to do.
void remove_stale_temporaries(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& ours);

// The whole content of the regular file `file` (a symbolic link is not followed), or none when it
// cannot be read or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace framework
