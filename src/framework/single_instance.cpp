/*
 * Keeps one running instance per folder and lets later starts pass their arguments to it. acquire
 * takes a file lock: the holder becomes primary and listens on a socket beside the lock file,
 * anyone else becomes secondary. A secondary calls hand_over, which connects, sends one
 * length-prefixed message and waits for a one-byte acknowledgement. The primary gets the
 * connection from accept_peer, can read the message with handover_size and decode_handover, and
 * replies through acknowledge_handover.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "paths.h"

namespace framework {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr char kAck = 'A';

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The terminating NUL must fit too, so a path exactly as long as sun_path is refused rather than
  // cut.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that hung up into an error return; otherwise SIGPIPE would end the
    // process. A send may also take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Layout: a four-byte big-endian body length, the cwd, then each argument with a NUL before it.
// For cwd "/a" and arguments "x" and "yz" the body is 2 + 2 + 3 = 7 bytes, so the message is 11
// bytes long.
std::string encode_handover(const Handover& h) {
  std::string body = h.cwd;
  for (const auto& a : h.args) {
    body.push_back('\0');
    body += a;
  }
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + body;
}

std::size_t handover_size(std::string_view prefix) {
  // Zero means the length prefix is not complete yet. Otherwise the result covers the prefix as
  // well, 11 in the example above.
  if (prefix.size() < 4) return 0;
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bytes.
  auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])); };
  return 4 + ((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
}

std::optional<Handover> decode_handover(std::string_view bytes, std::size_t limit) {
  std::size_t need = handover_size(bytes);
  // The size must match exactly: a partial message or trailing bytes are refused. The limit counts
  // the prefix too.
  if (need == 0 || need > limit || bytes.size() != need) return std::nullopt;
  std::string_view body = bytes.substr(4);
  Handover h;
  std::size_t pos = body.find('\0');
  h.cwd = std::string(body.substr(0, pos));
  // Each NUL starts an argument, so a trailing NUL yields one empty argument, and a body without a
  // NUL yields none.
  while (pos != std::string_view::npos) {
    std::size_t next = body.find('\0', pos + 1);
    h.args.emplace_back(body.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    pos = next;
  }
  return h;
}

InstanceLock InstanceLock::acquire(const fs::path& dir) {
  InstanceLock lock;
  if (!ensure_private_dir(dir)) {
    lock.error_ = "cannot create " + dir.string();
    return lock;
  }
  fs::path lock_path = dir / kLockName;
  lock.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.lock_fd_ < 0) {
    lock.error_ = "cannot open " + lock_path.string() + ": " + std::strerror(errno);
    return lock;
  }
  // The lock lasts as long as the descriptor stays open, and the kernel drops it when the process
  // dies, so a leftover lock file blocks nobody. LOCK_NB makes a second start return at once
  // instead of waiting.
  if (::flock(lock.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      lock.state_ = State::Secondary;
    } else {
      lock.error_ = std::string("cannot lock: ") + std::strerror(errno);
    }
    return lock;
  }
  lock.socket_path_ = dir / kSocketName;
  sockaddr_un addr;
  if (!fill_address(lock.socket_path_, addr)) {
    lock.error_ = "socket path too long";
    return lock;
  }
  // Holding the lock means any socket left here belongs to a dead instance.
  ::unlink(lock.socket_path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    lock.error_ = std::string("cannot listen: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return lock;
  }
  ::chmod(lock.socket_path_.c_str(), 0600);
  // Set only once listening has succeeded, because the destructor removes the socket file of any
  // object that has a listen_fd_.
  lock.listen_fd_ = fd;
  lock.state_ = State::Primary;
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept { *this = std::move(o); }

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  // Swapping leaves each descriptor with exactly one owner; what this object held before is closed
  // when the other one is destroyed.
  if (this != &o) {
    std::swap(state_, o.state_);
    std::swap(error_, o.error_);
    std::swap(lock_fd_, o.lock_fd_);
    std::swap(listen_fd_, o.listen_fd_);
    std::swap(socket_path_, o.socket_path_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  // The socket goes before the lock is released. In the other order a new primary could already
  // have bound its own socket at this path, and the unlink would delete it.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Returns a non-blocking descriptor that the caller must close, or -1 when nobody is waiting or
// the peer runs as another user.
int InstanceLock::accept_peer() const {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void acknowledge_handover(int peer_fd) { write_all(peer_fd, std::string_view(&kAck, 1)); }

bool hand_over(const fs::path& dir, const Handover& h, int timeout_ms) {
  sockaddr_un addr;
  if (!fill_address(dir / kSocketName, addr)) return false;
  std::string msg = encode_handover(h);
  // A cwd of 4096 bytes or more is dropped along with the arguments.
  if (msg.size() > kHandoverLimit) {
    // Arguments are only informative; an oversized list still brings the window up.
    msg = encode_handover(Handover{{}, h.cwd.size() < 4096 ? h.cwd : std::string()});
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The primary may hold the lock a moment before it listens.
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, msg);
      if (ok) {
        pollfd p{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        char c = 0;
        // The wait for the acknowledgement is at least 100 ms, even when connecting used up the
        // time: with 20 ms left it still waits 100. A peer that closes without answering makes
        // read return 0, which counts as failure.
        ok = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 100))) == 1 && ::read(fd, &c, 1) == 1 &&
             c == kAck;
      }
      ::close(fd);
      return ok;
    }
    ::close(fd);
    // Only a failed connect is retried, and the deadline is checked after the attempt, so even a
    // zero timeout tries once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace framework
