// When a page whose web process keeps ending is given up instead of being loaded again.
#pragma once

#include <cstdint>
#include <deque>

namespace framework {

class CrashLoopGuard {
 public:
  static constexpr int kLimit = 3;
  static constexpr std::int64_t kWindowMs = 60000;

  // Records an end of the web process at `now_ms` (a monotonic clock); true when the page is to be
  // loaded again, false once this is the third end within the last minute.
  bool crashed(std::int64_t now_ms);

 private:
  std::deque<std::int64_t> recent_;
};

}  // namespace framework
