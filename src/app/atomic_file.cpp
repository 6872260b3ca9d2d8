/*
 * Replaces small files as a whole and reads them back under a size limit. A write goes to a
 * temporary file beside the target and reaches the real name by a rename, so a reader sees either
 * the old content or the new. A read opens first and then checks the descriptor, so the checks
 * apply to the very file being read.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace app {
namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) is seen.
  bool close() {
    int fd = fd_;
    // Cleared before the close so that the destructor does not close the number again; by then it
    // could belong to another open file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string temp_name(const std::string& base) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[64];
  // For base "a.json" this gives something like ".a.json.tmp-4711-0-1a2b3c4d": process id,
  // per-process counter, then 32 random bits.
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%08llx", static_cast<long>(::getpid()), counter.fetch_add(1),
                static_cast<unsigned long long>(rng() & 0xffffffffULL));
  return "." + base + suffix;
}

void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot flush a folder; the rename has already taken effect then.
  ::fsync(fd);
  ::close(fd);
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
  if (dir.empty()) dir = ".";
  const std::string base = file.filename().string();

  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = dir / temp_name(base);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // Only a name that is already taken is worth another try, up to 16 in all.
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  Fd fd(raw);

  // The mode given to open is reduced by the umask (0666 becomes 0644 under 022), so fchmod sets
  // it exactly. The fsync comes before the rename so that the new name does not point at unflushed
  // data.
  bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
  // The close stands first so that it runs even after an earlier step failed.
  ok = fd.close() && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(dir);
  return true;
}

std::optional<std::string> read_small_file(const fs::path& file, std::size_t limit) {
  // Non-blocking so that a FIFO planted under the name cannot stall the open.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > limit - out.size()) return std::nullopt;
    // Since `out` never grows past `limit`, the subtraction above cannot wrap.
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace app
