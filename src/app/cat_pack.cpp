/*
 * Locates the installed pack under the application's data folder and reads single files from it.
 * read_cat_file first rejects unsuitable path text, then requires an installed pack, opens the
 * file, and decides from the open descriptor whether it lies inside the pack and is a regular
 * file. Failures come back as a FileRead with `ok` false and a text, not as exceptions from the
 * path lookups.
 */
#include "app/cat_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/utf8_text.h"
#include "framework/unique_fd.h"

namespace app {

namespace fs = std::filesystem;

PackFolders pack_folders(const fs::path& app_data) {
  return {app_data / "cat-pack", app_data / "cat-pack.new", app_data / "cat-pack.old"};
}

std::optional<std::string> cat_pack_base(const fs::path& app_data) {
  if (app_data.empty()) return std::nullopt;
  fs::path folder = pack_folders(app_data).installed;
  struct stat st {};
  if (::stat((folder / "manifest.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return decode_utf8_lossy(folder.string());
}

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

namespace {

// The separator check keeps siblings with the same beginning out: "/d/cat-pack.old/x" starts with
// "/d/cat-pack", but the next character is '.', not '/'. The root itself counts as inside;
// read_cat_file then refuses it as a folder.
bool inside(const fs::path& child, const fs::path& root) {
  auto r = root.native();
  auto c = child.native();
  return c == r || (c.size() > r.size() && c.compare(0, r.size(), r) == 0 && c[r.size()] == '/');
}

FileRead refusal(std::string text) { return FileRead{false, {}, std::move(text)}; }

}  // namespace

FileRead read_cat_file(const fs::path& app_data, const std::string& rel) {
  // Checked on the text as it came: the page never needs to go up or start at the root.
  if (rel.find("..") != std::string::npos || rel.starts_with('/') || rel.find('\0') != std::string::npos)
    return refusal("bad path");
  auto base = cat_pack_base(app_data);
  if (!base) return refusal("pack missing");

  fs::path folder = pack_folders(app_data).installed;
  // Non-blocking so that a planted pipe cannot hang the thread that serves commands.
  framework::UniqueFd fd(::open((folder / rel).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return refusal(os_error_text(errno));

  // A link inside the pack is followed, but never out of it.
  std::error_code ec;
  fs::path real_root = fs::canonical(folder, ec);
  if (ec) return refusal(os_error_text(ec.value()));
  // Asks for the path of the descriptor already open rather than resolving the name again, so a
  // link changed in between cannot make the check and the read refer to different files.
  fs::path real_file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
  if (ec || !inside(real_file, real_root)) return refusal("bad path");

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refusal(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return refusal(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return refusal("bad path");

  FileRead out{true, {}, {}};
  // The size is only a hint for the allocation; the loop reads until end of file, so a file that
  // grows or shrinks meanwhile is still handled.
  out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refusal(os_error_text(errno));
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), buf, buf + n);
  }
  return out;
}

}  // namespace app
