// One running instance per user: a lock file and a Unix socket beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

// Wire form of a hand-over: a 4-byte big-endian length, then NUL-separated fields (cwd, args...).
std::string encode_handover(const Handover& h);
// Decodes one complete message; nullopt when malformed or larger than `limit`.
std::optional<Handover> decode_handover(std::string_view bytes, std::size_t limit);
// How many bytes the message starting in `prefix` needs in all; 0 while the length is unknown.
std::size_t handover_size(std::string_view prefix);

inline constexpr std::size_t kHandoverLimit = 64 * 1024;

class InstanceLock {
 public:
  enum class State { Primary, Secondary, Failed };

  // Takes the lock in `dir` (created 0700). As primary it also listens on the socket.
  static InstanceLock acquire(const std::filesystem::path& dir);
  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  State state() const { return state_; }
  const std::string& error() const { return error_; }
  int listen_fd() const { return listen_fd_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Accepts one peer of the same user; -1 when none is waiting or the peer is another user.
  int accept_peer() const;

 private:
  InstanceLock() = default;
  State state_ = State::Failed;
  std::string error_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// Tells a waiting second start that its hand-over was taken.
void acknowledge_handover(int peer_fd);

// Sends the hand-over to the primary in `dir` and waits for its acknowledgement.
bool hand_over(const std::filesystem::path& dir, const Handover& h, int timeout_ms);

}  // namespace framework
