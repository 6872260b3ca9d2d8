// GTK backend: where the desktop's monitors and the pointer are read.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <utility>
#include <vector>

#include "monitor.h"

namespace framework::gtk {

std::vector<Monitor> read_monitors();
// The monitor that holds most of `window`, the first one when there is no window yet; none
// without monitors.
std::optional<Monitor> monitor_at(GdkWindow* window);
// The pointer in logical points of the desktop.
std::optional<std::pair<double, double>> pointer_position();

}  // namespace framework::gtk
