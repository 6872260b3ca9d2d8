/*
 * Replaces an installed program through a staged file in the same folder, so the final step is a
 * rename within one file system. stage_beside creates the file, write_staged fills it,
 * check_executable inspects it and replace_executable swaps it in, keeping the old program under
 * previous_path. After that, restore_previous goes back to the old program, or forget_previous
 * gives it up and clears leftovers. Functions that can fail return a text, empty on success, and a
 * FaultAt callback can make chosen steps fail.
 */
#include "framework/install_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace framework {
namespace fs = std::filesystem;

namespace {

std::string os_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Sets errno so that os_error words an injected fault like a real one.
bool fails(const FaultAt& fault, ReplaceStep step) {
  if (fault && fault(step)) {
    errno = EIO;
    return true;
  }
  return false;
}

// For "app" this is ".app.update-". stage_beside adds the process id and random digits;
// forget_previous searches by this part alone.
std::string staged_prefix(const fs::path& target) { return "." + target.filename().string() + ".update-"; }

std::string random_hex() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) out += kHex[rd() & 15];
  return out;
}

// A bare file name has an empty parent, which open and access would reject, so it becomes ".".
fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Flushing the folder is what makes a rename in it durable; syncing the file covers just its
// content.
bool sync_folder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

#if defined(__x86_64__)
constexpr unsigned kMachine = 62;
#elif defined(__aarch64__)
constexpr unsigned kMachine = 183;
#else
constexpr unsigned kMachine = 0;
#endif

}  // namespace

fs::path previous_path(const fs::path& target) {
  return folder_of(target) / ("." + target.filename().string() + ".previous");
}

std::string check_replaceable(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "The program's file " + target.string() + " cannot be found, so the update cannot replace it.";
  fs::path folder = folder_of(target);
  // A rename needs the folder; a sticky folder also needs the file to be ours.
  struct stat dir {};
  bool writable = ::access(folder.c_str(), W_OK | X_OK) == 0 && ::stat(folder.c_str(), &dir) == 0 &&
                  (!(dir.st_mode & S_ISVTX) || st.st_uid == ::geteuid());
  if (!writable)
    return "The program is installed in " + folder.string() +
           ", which this user cannot change (installed by a system package?). Update it with the system's package "
           "manager.";
  return {};
}

std::string stage_beside(const fs::path& target, Staged& out, const FaultAt& fault) {
  if (fails(fault, ReplaceStep::Create)) return os_error("cannot create the update's file");
  const std::string prefix = staged_prefix(target) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path path = folder_of(target) / (prefix + random_hex());
    // O_EXCL guarantees a new file, never an existing one or a link. It stays private to the user
    // until replace_executable sets the final mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      out.path = std::move(path);
      out.fd = UniqueFd(fd);
      return {};
    }
    // Only a name collision is worth another random name; other errors would repeat.
    if (errno != EEXIST) break;
  }
  return os_error("cannot create the update's file in " + folder_of(target).string());
}

std::string write_staged(Staged& staged, std::string_view bytes, const FaultAt& fault) {
  if (fails(fault, ReplaceStep::Write)) return os_error("cannot write the update's file");
  while (!bytes.empty()) {
    ssize_t n = ::write(staged.fd.get(), bytes.data(), bytes.size());
    // A write may be interrupted or accept part of the bytes, so the loop goes on with the rest.
    // On failure the file stays staged, for the caller to discard.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_error("cannot write the update's file");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Can be called twice. An empty path means that the file has been handed on or removed, and
// nothing is unlinked.
void discard_staged(Staged& staged) {
  staged.fd.close();
  if (!staged.path.empty()) ::unlink(staged.path.c_str());
  staged.path.clear();
}

std::string check_executable(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return os_error("cannot read the update's file");
  std::array<unsigned char, 20> head{};
  ssize_t n = ::pread(fd.get(), head.data(), head.size(), 0);
  static constexpr unsigned char kMagic[] = {0x7f, 'E', 'L', 'F'};
  if (n != static_cast<ssize_t>(head.size()) || std::memcmp(head.data(), kMagic, 4) != 0)
    return "The update bundle is not a program for this system.";
  // Both fields are little-endian byte pairs: 0x3e, 0x00 gives 62, the x86-64 machine number.
  unsigned type = head[16] | (head[17] << 8), machine = head[18] | (head[19] << 8);
  // 64-bit, little-endian, an executable or a position-independent one, for this processor.
  if (head[4] != 2 || head[5] != 1 || (type != 2 && type != 3) || machine != kMachine)
    return "The update bundle is a program for another kind of system.";
  return {};
}

std::string replace_executable(const fs::path& target, Staged staged, const FaultAt& fault) {
  // Every return removes the staged file unless the rename has already consumed it.
  struct Discard {
    Staged& s;
    ~Discard() { discard_staged(s); }
  } discard{staged};
  if (!staged.fd) return "the update's file is not open";
  // The content must be on disk before the rename; otherwise a crash could leave the program's
  // name on an incomplete file.
  if (fails(fault, ReplaceStep::Sync) || ::fsync(staged.fd.get()) != 0)
    return os_error("cannot flush the update's file");
  struct stat st {};
  // Takes over the installed program's permissions, with owner read and execute added: 0644
  // becomes 0744.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (fails(fault, ReplaceStep::Mode) || ::fchmod(staged.fd.get(), mode | S_IRUSR | S_IXUSR) != 0)
    return os_error("cannot make the update's file executable");
  if (!staged.fd.close()) return os_error("cannot flush the update's file");

  // link fails on an existing name, so an older kept copy has to go first.
  const fs::path previous = previous_path(target);
  ::unlink(previous.c_str());
  // A second name for the same file rather than a move, so the target's name exists throughout.
  if (fails(fault, ReplaceStep::KeepPrevious) || ::link(target.c_str(), previous.c_str()) != 0)
    return os_error("cannot keep the previous program");
  if (fails(fault, ReplaceStep::Rename) || ::rename(staged.path.c_str(), target.c_str()) != 0) {
    // The text is built before the unlink, which may change errno.
    std::string error = os_error("cannot put the update in place");
    ::unlink(previous.c_str());
    return error;
  }
  // The staged name no longer exists, so the guard has nothing to remove.
  staged.path.clear();
  if (fails(fault, ReplaceStep::SyncFolder) || !sync_folder(folder_of(target))) {
    // Not known to be on disk: go back to the program that is.
    std::string error = os_error("cannot flush the program's folder");
    // Should this rename fail, the new program stays in place and the error is still returned.
    if (::rename(previous.c_str(), target.c_str()) == 0) sync_folder(folder_of(target));
    return error;
  }
  return {};
}

std::string restore_previous(const fs::path& target) {
  const fs::path previous = previous_path(target);
  if (::rename(previous.c_str(), target.c_str()) != 0) return os_error("cannot put the previous program back");
  // The old program is already back under its name, so a failed flush is not reported.
  sync_folder(folder_of(target));
  return {};
}

// After this restore_previous has nothing to go back to. The search prefix holds no process id, so
// files staged by other processes match too.
void forget_previous(const fs::path& target) {
  const fs::path folder = folder_of(target);
  ::unlink(previous_path(target).c_str());
  const std::string prefix = staged_prefix(target);
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return;
  // closedir closes the descriptor given to fdopendir, so it gets a duplicate; dir_fd is still
  // needed for the unlinks.
  DIR* dir = ::fdopendir(::dup(dir_fd.get()));
  if (!dir) return;
  // Names are collected first, so the folder does not change while it is being read.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    struct stat st {};
    // Just this user's regular files are removed; a symbolic link with a matching name is left
    // alone.
    if (::fstatat(dir_fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : stale) ::unlinkat(dir_fd.get(), name.c_str(), 0);
}

}  // namespace framework
