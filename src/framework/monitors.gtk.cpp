/*
 * Turns GDK's monitors and pointer into the framework's own values for GtkApp. read_monitors and
 * monitor_at both go through read_monitor, so their pixels agree, while the pointer stays in
 * logical points. Each read asks GDK afresh, and having no display gives an empty result.
 */
#include "monitors.gtk.h"

#include <algorithm>

#include "app.gtk.h"

namespace framework::gtk {

namespace {

Monitor read_monitor(GdkMonitor* m, GdkMonitor* primary) {
  // GTK hands out logical rectangles; the desktop's own pixels are those times the scale.
  GdkRectangle g{}, wa{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  // The values fill Monitor's fields in declaration order, so reordering those breaks this line.
  // At scale 2, a 1920 by 1080 rectangle at x 1920 becomes 3840 by 2160 at x 3840. With no primary
  // monitor, `primary` is null and the flag stays false.
  Monitor out{g.x * s, g.y * s, g.width * s, g.height * s, static_cast<double>(s), m == primary};
  out.work_x = wa.x * s;
  out.work_y = wa.y * s;
  out.work_width = wa.width * s;
  out.work_height = wa.height * s;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  return out;
}

}  // namespace

std::vector<Monitor> read_monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) list.push_back(read_monitor(m, primary));
  return list;
}

std::optional<Monitor> monitor_at(GdkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = window ? gdk_display_get_monitor_at_window(display, window) : gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return read_monitor(m, gdk_display_get_primary_monitor(display));
}

std::optional<std::pair<double, double>> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  double x = 0, y = 0;
  // Not multiplied by a scale, unlike a Monitor's rectangle, so the two can't be compared directly
  // on a scaled desktop.
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

std::vector<Monitor> GtkApp::monitors() { return read_monitors(); }

std::optional<std::pair<double, double>> GtkApp::cursor_position() { return pointer_position(); }

}  // namespace framework::gtk
