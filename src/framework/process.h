// The running process as the system sees it: its executable, its age, what its descriptors name.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "renderer_env.h"

namespace framework {

// The absolute path of the running executable.
std::optional<std::filesystem::path> executable_path();

// Where an open descriptor really points, whatever happened to its path after it was opened.
std::optional<std::filesystem::path> descriptor_path(int fd);

// Milliseconds since this process was started; negative when unknown.
long long ms_since_process_start();

// Replaces this process with a fresh start of the same executable with `args` (argv[0] first),
// its environment with `env` changes made. Returns only when that cannot be done.
void restart_process(std::vector<std::string> args, std::span<const EnvChange> env = {});

// Replaces this process with `program` run with `args` (argv[0] first), its environment with `env`
// changes made. Returns only when that cannot be done, errno saying why.
void exec_program(const char* program, std::vector<std::string> args, std::span<const EnvChange> env);

}  // namespace framework
