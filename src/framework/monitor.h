// One monitor of the desktop, in physical pixels of the desktop (X root coordinates).
#pragma once

#include <optional>
#include <string>

namespace framework {

struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1;  // physical pixels per logical point
  bool primary = false;
  // The part of it that windows may take (without panels and docks), in the same pixels.
  int work_x = 0;
  int work_y = 0;
  int work_width = 0;
  int work_height = 0;
  std::optional<std::string> name = std::nullopt;  // the model, when the monitor tells it
  bool operator==(const Monitor&) const = default;
};

}  // namespace framework
