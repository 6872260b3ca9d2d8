// Start at login through an XDG autostart entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One argument quoted for an Exec line: quoted, escaped and with % doubled, as the
// desktop-entry rules ask, so no path can change what runs.
std::string desktop_exec_arg(std::string_view arg);

std::string autostart_entry(std::string_view name, const std::vector<std::string>& command);

// `${XDG_CONFIG_HOME:-$HOME/.config}/autostart/<identifier>.desktop`; empty when unresolvable.
std::filesystem::path autostart_file(std::string_view identifier);

bool enable_autostart(std::string_view identifier, std::string_view name, const std::vector<std::string>& command);
bool disable_autostart(std::string_view identifier);
bool autostart_enabled(std::string_view identifier);

}  // namespace framework
