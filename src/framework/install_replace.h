// Replacing the program's executable with a verified bundle: staged beside it, flushed, renamed over it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/unique_fd.h"

namespace framework {

// The steps of a replacement, in order; tests inject a failure at each.
enum class ReplaceStep { Create, Write, Sync, Mode, KeepPrevious, Rename, SyncFolder };
// Answers true where the step is to fail as if the system had refused it.
using FaultAt = std::function<bool(ReplaceStep)>;

// A fresh temporary beside a target, open for writing.
struct Staged {
  std::filesystem::path path;
  UniqueFd fd;
};

// The previous executable, kept beside the new one until the new one has started.
std::filesystem::path previous_path(const std::filesystem::path& target);

// Empty when this user may replace `target`, else a text saying why not (a system package, say).
std::string check_replaceable(const std::filesystem::path& target);

// Creates a temporary beside `target` (mode 0600, exclusive). Empty on success, else the error.
std::string stage_beside(const std::filesystem::path& target, Staged& out, const FaultAt& fault = {});
// Appends to the staged file.
std::string write_staged(Staged& staged, std::string_view bytes, const FaultAt& fault = {});
// Removes a staged temporary that will not be installed.
void discard_staged(Staged& staged);

// Empty when `file` holds an executable of this machine's kind, else why it cannot be installed.
std::string check_executable(const std::filesystem::path& file);

// Puts the staged file in place of `target`: flushes it, gives it the target's mode, keeps the
// previous executable as previous_path(target) and renames the new one over `target`. Whatever
// step fails, `target` is left the executable it was and the staged file is removed.
std::string replace_executable(const std::filesystem::path& target, Staged staged, const FaultAt& fault = {});

// Puts the previous executable back after the new one could not be started.
std::string restore_previous(const std::filesystem::path& target);

// Once the program has started: removes the previous executable and what cut-short replacements
// left beside `target`.
void forget_previous(const std::filesystem::path& target);

}  // namespace framework
