// The page's commands for the key watch: its status, and the typing-along switch that starts it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace pet {

struct WatchAccess {
  std::function<bool()> probe;    // whether the session lets the helper see key presses
  std::function<bool()> request;  // asks the user for that access where the system can; the answer
  std::function<void()> start;    // starts the supervisor unless one runs
};

class WatchSwitch {
 public:
  explicit WatchSwitch(WatchAccess access) : access_(std::move(access)) {}

  // "denied", "ok" or "off".
  std::string status();
  // Stores the switch and starts the watch where access allows; answers a status.
  std::string set_enabled(bool enabled);

 private:
  WatchAccess access_;
  std::atomic<bool> enabled_{false};
};

}  // namespace pet
