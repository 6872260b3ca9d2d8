/*
 * Turns environment variables into the application's folders, and creates folders on request.
 * resolve_paths only computes: it accepts absolute values alone and leaves a path empty when
 * nothing usable is set. Nothing on disk changes until ensure_private_dir runs, so a resolved path
 * may not exist yet.
 */
#include "paths.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace framework {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
fs::path xdg_dir(const char* var, const fs::path& home, const char* fallback) {
  // A relative value counts as unset: with HOME=/home/u, XDG_DATA_HOME=data still gives
  // /home/u/.local/share.
  std::string v = env(var);
  if (!v.empty() && v.front() == '/') return fs::path(v);
  if (home.empty()) return {};
  return home / fallback;
}

std::optional<fs::path> user_download_dir(const fs::path& home) {
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d && d[0] == '/') return fs::path(d);
  if (home.empty()) return std::nullopt;
  return home / "Downloads";
}

}  // namespace

Paths resolve_paths(std::string_view identifier) {
  Paths p;
  std::string home_text = env("HOME");
  fs::path home = (!home_text.empty() && home_text.front() == '/') ? fs::path(home_text) : fs::path();
  fs::path data = xdg_dir("XDG_DATA_HOME", home, ".local/share");
  fs::path state = xdg_dir("XDG_STATE_HOME", home, ".local/state");
  if (!data.empty()) {
    p.app_data = data / identifier;
    p.web_data = p.app_data / "webkit";
  }
  if (!state.empty()) p.app_log = state / identifier / "logs";
  // Without a usable runtime folder this falls back to the data folder, and is empty when that is
  // empty too.
  std::string runtime = env("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/')
    p.runtime = fs::path(runtime) / identifier;
  else
    p.runtime = p.app_data;
  p.downloads = user_download_dir(home);
  return p;
}

bool ensure_private_dir(const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) fs::create_directories(parent, ec);
  // EEXIST also comes back for a plain file or a link, so the lstat below decides. It does not
  // follow links, so a link to a folder is refused.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A folder left with wider bits by an older run is narrowed, never widened.
  if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & 0700);
  return true;
}

}  // namespace framework
