// Window sizes and positions a page may ask for: only what the desktop's monitors can show.
#pragma once

#include <span>

namespace framework {

// In logical points of the desktop.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A size and a point, in the pixels their user names.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A page's size for a window: each side at least 1 and at most the window's own maximum where
// it has one (0: none), otherwise at most the extent of all monitors together. Larger surfaces
// than that show nothing more and can exhaust the web process.
bool size_allowed(std::span<const Rect> monitors, Size own_max, Size asked);

// A page's position for a window of `size`: some part of it must lie on a monitor.
bool position_allowed(std::span<const Rect> monitors, Size size, int x, int y);

}  // namespace framework
