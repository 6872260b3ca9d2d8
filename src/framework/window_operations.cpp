// The window and web view operations, written once against Window.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "operations.h"
#include "window_bounds.h"

namespace framework {

using nlohmann::json;

namespace {

// Coordinates past this are no place on any desktop.
constexpr double kMaxCoordinate = 1e6;

// Passes on the reader's own message, so callers use it only after a read has failed.
OpResult refuse_reading(const ArgReader& args) { return OpResult::refuse(args.error()); }

// Cuts the fraction off and lifts anything below 1 to 1: 1.5 gives 1, 2.75 gives 2, 0 gives 1. The
// result can therefore be used as a divisor.
int scale_of(double monitor_scale) { return std::max(1, static_cast<int>(monitor_scale)); }

// Reads a {type: "Logical"|"Physical", <a>, <b>} value and answers it in logical points; none
// when it cannot be read (the reader says why) or is out of range or of another type.
std::optional<std::pair<int, int>> logical_pair(Window& w, ArgReader& args, const char* a, const char* b) {
  // The fields are all read before the single check below, which relies on args.ok() also covering
  // reads made through this nested reader.
  ArgReader value = args.object("value");
  auto type = value.string("type");
  auto x = value.number(a);
  auto y = value.number(b);
  // The ok() test has to come first, since x, y and type are dereferenced only once the reads are
  // known to have worked. The range test keeps the later conversion to int within bounds.
  if (!args.ok() || std::fabs(*x) > kMaxCoordinate || std::fabs(*y) > kMaxCoordinate) return std::nullopt;
  double div = 1;
  if (*type == "Physical")
    div = w.scale_factor();
  else if (*type != "Logical")
    return std::nullopt;
  // Rounds to the nearest point, halves away from zero: a physical 801 at scale factor 2 is 400.5
  // and becomes 401, and -801 becomes -401.
  return std::pair{static_cast<int>(std::lround(*x / div)), static_cast<int>(std::lround(*y / div))};
}

// The monitors in logical points, as window sizes and positions are set.
std::vector<Rect> logical_monitors(ApplicationCore& app) {
  std::vector<Rect> list;
  for (const Monitor& m : app.monitors()) {
    // Each monitor is divided by its own whole scale: 3840 wide at scale 2 is listed as 1920. The
    // divisions are integer ones, so remainders are dropped.
    int s = scale_of(m.scale);
    list.push_back({m.x / s, m.y / s, m.width / s, m.height / s});
  }
  return list;
}

json monitor_json(const std::optional<Monitor>& m) {
  // No monitor is answered as JSON null, which the callers pass on as a successful result.
  if (!m) return nullptr;
  // Position, size and work area go out as the monitor reports them, not divided by the scale. The
  // scaleFactor beside them is the truncated one from scale_of, so 1.5 is reported as 1.
  return {{"name", m->name ? json(*m->name) : json(nullptr)},
          {"position", {{"x", m->x}, {"y", m->y}}},
          {"size", {{"width", m->width}, {"height", m->height}}},
          {"workArea",
           {{"position", {{"x", m->work_x}, {"y", m->work_y}}},
            {"size", {{"width", m->work_width}, {"height", m->work_height}}}}},
          {"scaleFactor", scale_of(m->scale)}};
}

json labels_json(ApplicationCore& app) {
  json list = json::array();
  for (const std::string& l : app.labels()) list.push_back(l);
  return list;
}

OpResult win_show(ApplicationCore&, Window& w, ArgReader&) {
  w.show();
  return {};
}
OpResult win_hide(ApplicationCore&, Window& w, ArgReader&) {
  w.hide();
  return {};
}
OpResult win_close(ApplicationCore&, Window& w, ArgReader&) {
  w.request_close();
  return {};
}
OpResult win_minimize(ApplicationCore&, Window& w, ArgReader&) {
  w.minimize();
  return {};
}
OpResult win_unminimize(ApplicationCore&, Window& w, ArgReader&) {
  w.unminimize();
  return {};
}
OpResult win_toggle_maximize(ApplicationCore&, Window& w, ArgReader&) {
  // A maximized window can be restored even when it isn't resizable; only maximizing needs
  // resizable(). A fixed-size window that isn't maximized is left alone, and the page still gets
  // success.
  if (w.status().maximized)
    w.unmaximize();
  else if (w.resizable())
    w.maximize();
  return {};
}
OpResult win_set_focus(ApplicationCore&, Window& w, ArgReader&) {
  w.focus_for_page();
  return {};
}
OpResult win_set_always_on_top(ApplicationCore&, Window& w, ArgReader& args) {
  auto v = args.boolean("value");
  // Tests whether a boolean was read, not what it says: a false value is present and goes on to
  // the setter.
  if (!v) return refuse_reading(args);
  w.set_always_on_top(*v);
  return {};
}
OpResult win_set_resizable(ApplicationCore&, Window& w, ArgReader& args) {
  auto v = args.boolean("value");
  if (!v) return refuse_reading(args);
  w.set_resizable(*v);
  return {};
}
OpResult win_set_shadow(ApplicationCore&, Window& w, ArgReader& args) {
  auto v = args.boolean("value");
  if (!v) return refuse_reading(args);
  w.set_shadow(*v);
  return {};
}
OpResult win_set_title(ApplicationCore&, Window& w, ArgReader& args) {
  auto v = args.string("value");
  if (!v) return refuse_reading(args);
  w.set_title(*v);
  return {};
}
OpResult win_set_size(ApplicationCore& app, Window& w, ArgReader& args) {
  auto s = logical_pair(w, args, "width", "height");
  // Two kinds of failure are kept apart. A value that couldn't be read is refused with the
  // reader's message; one that was read but has an unknown type or is out of range leaves s empty
  // and gets the general refusal below.
  if (!args.ok()) return refuse_reading(args);
  // A maximum of 0 means none, and size_allowed then falls back to the extent of the monitors.
  Size own_max{static_cast<int>(w.config().max_width), static_cast<int>(w.config().max_height)};
  if (!s || !size_allowed(logical_monitors(app), own_max, {s->first, s->second}))
    return OpResult::refuse("expected a size");
  w.set_size(s->first, s->second);
  return {};
}
OpResult win_set_position(ApplicationCore& app, Window& w, ArgReader& args) {
  auto p = logical_pair(w, args, "x", "y");
  if (!args.ok()) return refuse_reading(args);
  Size physical = w.size();
  int s = w.scale_factor();
  // size() is in physical pixels while the monitors and the requested point are logical, so the
  // size is converted first: 1600 pixels at scale 2 count as 800 points.
  Size logical{physical.width / s, physical.height / s};
  // The test of p must stay on the left, as the right side dereferences it.
  if (!p || !position_allowed(logical_monitors(app), logical, p->first, p->second))
    return OpResult::refuse("expected a position");
  w.set_position(p->first, p->second);
  return {};
}
OpResult win_start_dragging(ApplicationCore&, Window& w, ArgReader&) {
  w.start_dragging();
  return {};
}
// The queries from here on answer {true, value}: the first member marks success, the second is the
// value for the page. A false answer is thus still a successful operation.
OpResult win_is_visible(ApplicationCore&, Window& w, ArgReader&) { return {true, w.status().visible}; }
OpResult win_is_minimized(ApplicationCore&, Window& w, ArgReader&) { return {true, w.status().minimized}; }
OpResult win_is_maximized(ApplicationCore&, Window& w, ArgReader&) { return {true, w.status().maximized}; }
OpResult win_is_fullscreen(ApplicationCore&, Window& w, ArgReader&) { return {true, w.status().fullscreen}; }
OpResult win_is_focused(ApplicationCore&, Window& w, ArgReader&) { return {true, w.status().focused}; }
OpResult win_is_decorated(ApplicationCore&, Window& w, ArgReader&) { return {true, w.decorated()}; }
OpResult win_is_resizable(ApplicationCore&, Window& w, ArgReader&) { return {true, w.resizable()}; }
// Constant answer, shared by the is_minimizable, is_closable and is_enabled entries of the table.
OpResult win_is_true(ApplicationCore&, Window&, ArgReader&) { return {true, true}; }
OpResult win_is_always_on_top(ApplicationCore&, Window& w, ArgReader&) { return {true, w.always_on_top()}; }
OpResult win_title(ApplicationCore&, Window& w, ArgReader&) { return {true, w.title()}; }
OpResult win_scale_factor(ApplicationCore&, Window& w, ArgReader&) { return {true, w.scale_factor()}; }
OpResult win_position(ApplicationCore&, Window& w, ArgReader&) {
  Point p = w.position();
  return {true, {{"x", p.x}, {"y", p.y}}};
}
// Sent undivided, in physical pixels. To set the same size again a page has to label it
// "Physical", so that logical_pair divides it by the scale factor.
OpResult win_size(ApplicationCore&, Window& w, ArgReader&) {
  Size s = w.size();
  return {true, {{"width", s.width}, {"height", s.height}}};
}
// Fixed answer; neither the window nor the desktop is asked.
OpResult win_theme(ApplicationCore&, Window&, ArgReader&) { return {true, "light"}; }
OpResult win_current_monitor(ApplicationCore&, Window& w, ArgReader&) { return {true, monitor_json(w.monitor())}; }

OpResult webview_show(ApplicationCore&, Window& w, ArgReader&) {
  w.webview().show();
  return {};
}
OpResult webview_hide(ApplicationCore&, Window& w, ArgReader&) {
  w.webview().hide();
  return {};
}
OpResult webview_size(ApplicationCore&, Window& w, ArgReader&) {
  Size s = w.webview().size();
  return {true, {{"width", s.width}, {"height", s.height}}};
}
OpResult webview_show_inspector(ApplicationCore&, Window& w, ArgReader&) {
  w.webview().show_inspector();
  return {};
}

// Serves both the window and the webview listing, so the two return the same labels.
OpResult get_all(ApplicationCore& app, WindowCore&, ArgReader&) { return {true, labels_json(app)}; }

OpResult primary_monitor(ApplicationCore& app, WindowCore&, ArgReader&) {
  // Kept in a local so that begin, end and the iterator found all belong to the same list while it
  // is read.
  std::vector<Monitor> monitors = app.monitors();
  auto it = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  return {true, it == monitors.end() ? json(nullptr) : monitor_json(*it)};
}

OpResult available_monitors(ApplicationCore& app, WindowCore&, ArgReader&) {
  json list = json::array();
  for (const Monitor& m : app.monitors()) list.push_back(monitor_json(m));
  return {true, list};
}

OpResult monitor_from_point(ApplicationCore& app, WindowCore&, ArgReader& args) {
  auto x = args.number("x");
  auto y = args.number("y");
  if (!args.ok()) return refuse_reading(args);
  // Dereferencing x and y is allowed only after the ok() check above.
  if (std::fabs(*x) > kMaxCoordinate || std::fabs(*y) > kMaxCoordinate) return OpResult::refuse("expected a point");
  // Right and bottom edges are exclusive: with monitors at 0 and 1920, each 1920 wide, x = 1919.5
  // is on the first and x = 1920 on the second. The point is compared with the monitors' unscaled
  // coordinates, and where monitors overlap the first one listed wins.
  for (const Monitor& m : app.monitors())
    if (*x >= m.x && *x < m.x + m.width && *y >= m.y && *y < m.y + m.height) return {true, monitor_json(m)};
  // A point on no monitor is a valid question, so it gets null rather than a refusal.
  return {true, nullptr};
}

OpResult cursor_position(ApplicationCore& app, WindowCore& caller, ArgReader&) {
  auto p = app.cursor_position();
  if (!p) return OpResult::refuse("no pointer");
  // The pointer position is multiplied by the calling window's scale factor, whichever monitor the
  // pointer is on: 100 at scale 2 is answered as 200.
  int s = caller.scale_factor();
  return {true, {{"x", p->first * s}, {"y", p->second * s}}};
}

// A successful null, for names that have no value to report here.
OpResult none(ApplicationCore&, WindowCore&, ArgReader&) { return {true, nullptr}; }

OpResult webview_position(ApplicationCore&, WindowCore&, ArgReader&) { return {true, {{"x", 0}, {"y", 0}}}; }

}  // namespace

// Maps each operation name to its handler; the table is built on the first call and the same one
// is returned afterwards. Several names share a handler: is_maximizable answers whatever
// is_resizable does, and the inner and outer variants of position and size give equal values.
const OperationTable<WindowOperation>& window_operations() {
  static const OperationTable<WindowOperation> ops = {
      {"window|show", win_show},
      {"window|hide", win_hide},
      {"window|close", win_close},
      {"window|minimize", win_minimize},
      {"window|unminimize", win_unminimize},
      {"window|toggle_maximize", win_toggle_maximize},
      {"window|internal_toggle_maximize", win_toggle_maximize},
      {"window|set_focus", win_set_focus},
      {"window|set_always_on_top", win_set_always_on_top},
      {"window|set_resizable", win_set_resizable},
      {"window|set_shadow", win_set_shadow},
      {"window|set_title", win_set_title},
      {"window|set_size", win_set_size},
      {"window|set_position", win_set_position},
      {"window|start_dragging", win_start_dragging},
      {"window|is_visible", win_is_visible},
      {"window|is_minimized", win_is_minimized},
      {"window|is_maximized", win_is_maximized},
      {"window|is_fullscreen", win_is_fullscreen},
      {"window|is_focused", win_is_focused},
      {"window|is_decorated", win_is_decorated},
      {"window|is_resizable", win_is_resizable},
      {"window|is_maximizable", win_is_resizable},
      {"window|is_minimizable", win_is_true},
      {"window|is_closable", win_is_true},
      {"window|is_enabled", win_is_true},
      {"window|is_always_on_top", win_is_always_on_top},
      {"window|title", win_title},
      {"window|scale_factor", win_scale_factor},
      {"window|inner_position", win_position},
      {"window|outer_position", win_position},
      {"window|inner_size", win_size},
      {"window|outer_size", win_size},
      {"window|theme", win_theme},
      {"window|current_monitor", win_current_monitor},
      {"webview|webview_show", webview_show},
      {"webview|webview_hide", webview_hide},
      {"webview|webview_size", webview_size},
      {"webview|internal_toggle_devtools", webview_show_inspector},
  };
  return ops;
}

// Holds the operations that concern the desktop rather than one target window. Their handlers
// receive the calling window as a WindowCore, which only cursor_position uses, for its scale
// factor.
const OperationTable<Operation>& desktop_operations() {
  static const OperationTable<Operation> ops = {
      {"window|get_all_windows", get_all},
      {"window|primary_monitor", primary_monitor},
      {"window|available_monitors", available_monitors},
      {"window|monitor_from_point", monitor_from_point},
      {"window|cursor_position", cursor_position},
      {"window|activity_name", none},
      {"window|scene_identifier", none},
      {"webview|get_all_webviews", get_all},
      {"webview|webview_position", webview_position},
  };
  return ops;
}

}  // namespace framework
