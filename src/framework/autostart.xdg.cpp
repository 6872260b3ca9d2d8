/*
 * Registers a command for login by keeping one desktop file per identifier; the file's presence is
 * the whole state. Enabling replaces it, disabling removes it and the query looks for it, each
 * asking autostart_file for the place, so they agree as long as the environment stays the same.
 */
#include "autostart.h"

#include <cstdlib>
#include <system_error>

#include "atomic_file.h"

namespace framework {
namespace fs = std::filesystem;

// Two passes: a$b% first becomes "a\$b%%" with its quotes, then "a\\$b%%" once the backslash is
// doubled.
std::string desktop_exec_arg(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The Exec value is itself a string value, whose backslashes are escaped once more.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string autostart_entry(std::string_view name, const std::vector<std::string>& command) {
  std::string exec;
  for (const auto& a : command) {
    if (!exec.empty()) exec += ' ';
    exec += desktop_exec_arg(a);
  }
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + std::string(name) + "\n";
  out += "Exec=" + exec + "\n";
  out += "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

fs::path autostart_file(std::string_view identifier) {
  // A relative value is passed over like an unset one, and HOME is tried instead.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

bool enable_autostart(std::string_view identifier, std::string_view name, const std::vector<std::string>& command) {
  fs::path file = autostart_file(identifier);
  if (file.empty()) return false;
  std::error_code ec;
  // The error is not examined: without the folder the write fails and answers false.
  fs::create_directories(file.parent_path(), ec);
  return write_file_atomic(file, autostart_entry(name, command), 0644);
}

bool disable_autostart(std::string_view identifier) {
  fs::path file = autostart_file(identifier);
  if (file.empty()) return false;
  std::error_code ec;
  fs::remove(file, ec);
  // Removing an absent file is no error, so disabling twice succeeds.
  return !ec;
}

bool autostart_enabled(std::string_view identifier) {
  fs::path file = autostart_file(identifier);
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(file, ec);
}

}  // namespace framework
