// The desktop's monitors, and placing windows on them in logical points.
#include <algorithm>
#include <cmath>

#include "application.gtk.h"

namespace framework::gtk {

std::vector<Monitor> GtkApp::monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    // GTK hands out logical rectangles; the desktop's own pixels are those times the scale.
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    int s = std::max(1, gdk_monitor_get_scale_factor(m));
    list.push_back({g.x * s, g.y * s, g.width * s, g.height * s, static_cast<double>(s), m == primary});
  }
  return list;
}

void GtkWin::set_size(double width, double height) {
  resize(std::max(1, static_cast<int>(std::lround(width))), std::max(1, static_cast<int>(std::lround(height))));
}

void GtkWin::set_position(double x, double y) {
  gtk_window_move(gtk_window(), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

}  // namespace framework::gtk
