/*
 * Keeps a sliding window of end times, dropping expired ones before counting the new one.
 */
#include "crash_loop.h"

namespace framework {

bool CrashLoopGuard::crashed(std::int64_t now_ms) {
  while (!recent_.empty() && now_ms - recent_.front() >= kWindowMs) recent_.pop_front();
  recent_.push_back(now_ms);
  return static_cast<int>(recent_.size()) < kLimit;
}

}  // namespace framework
