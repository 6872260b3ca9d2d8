// One monitor of the desktop, in physical pixels of the desktop (X root coordinates).
#pragma once

namespace framework {

struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1;  // physical pixels per logical point
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

}  // namespace framework
