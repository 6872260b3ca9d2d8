/*
 * Plain arithmetic that decides whether a requested size or position suits the given monitors.
 * Without monitors no position passes, and a size passes only if the window has its own maximum on
 * both sides.
 */
#include "window_bounds.h"

#include <algorithm>
#include <cstdint>

namespace framework {

namespace {

// The smallest rectangle holding every monitor; empty without monitors.
Rect extent(std::span<const Rect> monitors) {
  if (monitors.empty()) return {};
  // Summed in 64 bits, because x + width of two ints can leave the int range.
  std::int64_t left = monitors[0].x, top = monitors[0].y;
  std::int64_t right = left + monitors[0].width, bottom = top + monitors[0].height;
  for (const Rect& m : monitors) {
    left = std::min<std::int64_t>(left, m.x);
    top = std::min<std::int64_t>(top, m.y);
    right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
  }
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

}  // namespace

bool size_allowed(std::span<const Rect> monitors, Size own_max, Size asked) {
  Rect all = extent(monitors);
  // Each side chooses its limit separately: own_max {800, 0} caps width at 800 and height at the
  // extent.
  int max_width = own_max.width > 0 ? own_max.width : all.width;
  int max_height = own_max.height > 0 ? own_max.height : all.height;
  return asked.width >= 1 && asked.height >= 1 && asked.width <= max_width && asked.height <= max_height;
}

bool position_allowed(std::span<const Rect> monitors, Size size, int x, int y) {
  std::int64_t right = std::int64_t{x} + std::max(size.width, 1), bottom = std::int64_t{y} + std::max(size.height, 1);
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
    // Strict comparisons: on a monitor starting at 0, an 800-wide window passes at x = -799 but
    // not at -800.
    return m.width > 0 && m.height > 0 && x < std::int64_t{m.x} + m.width && right > m.x &&
           y < std::int64_t{m.y} + m.height && bottom > m.y;
  });
}

}  // namespace framework
