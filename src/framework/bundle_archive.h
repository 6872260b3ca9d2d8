// The program inside a verified update bundle: the bundle itself, or the member of a .tar.gz named like it.
#pragma once

#include <filesystem>
#include <string>

#include "framework/install_replace.h"

namespace framework {

// Leaves in `program` a staged file beside `target` that holds an executable of this machine's kind:
// `bundle` itself when it is one, else the regular member of the gzip-compressed tar archive `bundle`
// whose last path component is `target`'s file name. `bundle` is consumed either way. Empty on
// success, else why nothing can be installed (and nothing is left staged).
std::string program_of_bundle(const std::filesystem::path& target, Staged bundle, Staged& program);

}  // namespace framework
