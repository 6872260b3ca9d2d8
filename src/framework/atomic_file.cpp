/*
 * Puts new content under a name in one step: the bytes go to a hidden sibling, are flushed, and a
 * rename swaps them in, so whoever opens the name finds the old content or the new, not a mixture.
 * The sibling's name carries the target's, which lets the cleanup recognise a leftover and ask its
 * caller whether the target is one of its own. The cleanup cannot tell a leftover from a write in
 * progress, hence it has to come before writing starts.
 */
#include "framework/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "framework/unique_fd.h"

namespace framework {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".tmp-";

// Keep in step with atomic_temp_target, which reads these names back.
std::string temp_name(const std::string& base) {
  // The counter is shared by the process's threads, so two of them writing the same target get
  // different names.
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[64];
  // For base "a.json", process 41 and the first call this gives ".a.json.tmp-41-0-0000beef". The
  // mask and the zero padding keep the random part at exactly eight digits, which the reader
  // insists on.
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%08llx", static_cast<long>(::getpid()), counter.fetch_add(1),
                static_cast<unsigned long long>(rng() & 0xffffffffULL));
  return "." + base + suffix;
}

bool all_of_class(std::string_view s, const char* chars) {
  return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Flushing a file does not cover its directory entry; this makes the rename itself last through a
// crash. It is best effort and reports nothing.
void sync_folder(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  // Some file systems cannot flush a folder; the rename has already taken effect then.
  ::fsync(fd.get());
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_file_atomic(const fs::path& file, std::string_view content, mode_t mode) {
  if (file.empty() || !file.has_filename()) return false;
  fs::path dir = file.parent_path();
  // A bare name such as "a.json" has no parent; "." keeps the open and the folder flush working.
  if (dir.empty()) dir = ".";
  const std::string base = file.filename().string();

  fs::path temp;
  int raw = -1;
  // Only a name already taken earns another try; another error, such as a missing folder, ends the
  // write at once.
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = dir / temp_name(base);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  UniqueFd fd(raw);

  // open reduces the mode by the umask (0644 under 077 becomes 0600), so fchmod sets it again. The
  // flush must precede the rename, or a crash could leave the new name without its content.
  bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
  // close stands first so that it runs even after a failure; its own error also stops the rename.
  ok = fd.close() && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(dir);
  return true;
}

// Traced on ".a.json.tmp-41-0-0000beef": mark is 7, the tail splits into "41", "0" and "0000beef",
// and the answer is "a.json". It is a view into `name` and must not outlive it.
std::optional<std::string_view> atomic_temp_target(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  // The last mark counts, since a target may itself contain ".tmp-". A mark below 2 leaves no room
  // for a target after the dot.
  std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2) return std::nullopt;
  std::string_view tail = name.substr(mark + kTempMark.size());
  std::size_t first = tail.find('-');
  std::size_t second = first == std::string_view::npos ? first : tail.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view pid = tail.substr(0, first), count = tail.substr(first + 1, second - first - 1),
                   random = tail.substr(second + 1);
  if (!all_of_class(pid, "0123456789") || !all_of_class(count, "0123456789") || random.size() != 8 ||
      !all_of_class(random, "0123456789abcdef"))
    return std::nullopt;
  return name.substr(1, mark - 1);
}

void remove_stale_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& ours) {
  if (dir.empty()) return;
  int raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return;
  // On success the stream owns the descriptor and closes it; on failure it is still ours to close.
  std::unique_ptr<DIR, DirCloser> d(::fdopendir(raw));
  if (!d) {
    ::close(raw);
    return;
  }
  const int dfd = ::dirfd(d.get());
  // Names are copied and removed after the scan, as readdir may reuse its entry and need not cope
  // predictably with a folder changing under it.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    std::optional<std::string_view> target = atomic_temp_target(name);
    if (!target || !ours(*target)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) stale.emplace_back(name);
  }
  // Should a link take a name's place after the check, unlinkat removes the link, not its target.
  for (const std::string& name : stale) ::unlinkat(dfd, name.c_str(), 0);
}

std::optional<std::string> read_small_file(const fs::path& file, std::size_t limit) {
  // Non-blocking so that a FIFO planted under the name cannot stall the open.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Checking the open descriptor describes the very file that is read, whatever happens to the
  // name meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  // `out` stays within `limit` on every turn, so the subtraction below cannot wrap. Content of
  // exactly `limit` bytes is accepted.
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > limit - out.size()) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace framework
