// A window's size or place as last asked for: what queries answer until the window system confirms it.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

namespace framework {

template <typename T>
class PendingGeometry {
 public:
  using Clock = std::chrono::steady_clock;
  // A window system that puts the window elsewhere never confirms the ask; then the window's own
  // value answers again after this long.
  static constexpr std::chrono::milliseconds kHold{250};

  explicit PendingGeometry(T initial = {}) : asked_(std::move(initial)) {}

  void ask(T value, Clock::time_point now) {
    asked_ = std::move(value);
    until_ = now + kHold;
  }
  // The window system reported `value`; only the value last asked for settles the ask.
  void seen(const T& value) {
    if (until_ && value == asked_) until_.reset();
  }
  bool pending(Clock::time_point now) const { return until_ && now < *until_; }
  // The value asked for while it is pending; none once settled, and the window is read instead.
  std::optional<T> answer(Clock::time_point now) const {
    if (pending(now)) return asked_;
    return std::nullopt;
  }
  const T& asked() const { return asked_; }
  // The window's value as it stands becomes the last asked for, without asking anything.
  void adopt(T value, Clock::time_point now) {
    if (!pending(now)) asked_ = std::move(value);
  }

 private:
  T asked_;
  std::optional<Clock::time_point> until_;
};

}  // namespace framework
