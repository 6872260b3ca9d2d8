/*
 * Carries out the operations a page requests by name on GTK: events, windows, monitors, the web
 * view, notifications, opening URLs and files, autostart and restart. run_operation checks the
 * grant, strips the name's prefix and looks in two tables: window operations receive the window
 * named by `label`, the others receive the caller. Each handler validates its JSON arguments
 * itself and returns a value or a refusal. GTK works in logical pixels while results are mostly
 * reported in physical ones, so the helpers at the top convert between them. Several handlers make
 * synchronous D-Bus calls and block until a reply or a timeout.
 */
#include <libnotify/notify.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <string>
#include <unordered_map>

#include "application.gtk.h"
#include "autostart.h"
#include "gobject.gtk.h"
#include "process.h"
#include "window_bounds.h"

namespace framework::gtk {

using nlohmann::json;

namespace {

using Op = OpResult (*)(GtkApp&, GtkWin& caller, const json& args);

// Takes the raw JSON value, so a missing name, passed in as null, fails the same way as a number
// or an object. Length is limited to 1 to 128 bytes.
bool valid_event_name(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

OpResult unsupported(std::string_view op) {
  return OpResult::refuse(std::string(op) + " is not supported on this platform");
}

// Null means that the label is not a string or names no window; run_operation turns it into a
// refusal. The caller is the default only when no label is given at all.
GtkWin* target(GtkApp& app, GtkWin& caller, const json& args) {
  if (args.is_object() && args.contains("label")) {
    const json& l = args["label"];
    return l.is_string() ? app.find(l.get<std::string>()) : nullptr;
  }
  return &caller;
}

// Only a real JSON boolean counts: 1 and "true" give nullopt, as does a missing value.
std::optional<bool> bool_value(const json& args) {
  if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean()) return std::nullopt;
  return args["value"].get<bool>();
}

std::optional<double> number(const json& v, const char* key) {
  if (!v.is_object() || !v.contains(key) || !v[key].is_number()) return std::nullopt;
  double d = v[key].get<double>();
  // The bound of one million keeps later rounding and casting to int within range; infinities and
  // NaN are rejected as well.
  if (!std::isfinite(d) || std::fabs(d) > 1e6) return std::nullopt;
  return d;
}

// At least 1, so logical_pair can divide by it.
int scale_of(GtkWin& w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()))); }

// Reads a {type: "Logical"|"Physical", a, b} value and answers it in logical pixels.
std::optional<std::pair<int, int>> logical_pair(GtkWin& w, const json& args, const char* a, const char* b) {
  if (!args.is_object() || !args.contains("value")) return std::nullopt;
  const json& v = args["value"];
  auto x = number(v, a), y = number(v, b);
  if (!x || !y || !v.contains("type") || !v["type"].is_string()) return std::nullopt;
  std::string type = v["type"];
  double div = 1;
  if (type == "Physical")
    div = scale_of(w);
  else if (type != "Logical")
    return std::nullopt;
  // At scale 2, a physical width of 801 becomes 400.5 and rounds to 401, while a logical 801 stays
  // 801. lround rounds halves away from zero, so negative positions mirror positive ones.
  return std::pair{static_cast<int>(std::lround(*x / div)), static_cast<int>(std::lround(*y / div))};
}

json physical_position(GtkWin& w) {
  int x = 0, y = 0;
  gtk_window_get_position(w.gtk_window(), &x, &y);
  // GTK reports the position in logical pixels: at scale 2, (100, 50) is answered as (200, 100).
  int s = scale_of(w);
  return {{"x", x * s}, {"y", y * s}};
}

json physical_size(GtkWin& w) {
  auto [width, height] = w.size();
  int s = scale_of(w);
  return {{"width", width * s}, {"height", height * s}};
}

json monitor_json(GdkMonitor* m) {
  // A missing monitor becomes JSON null, so callers can pass on whatever GDK returns without
  // testing it first.
  if (!m) return nullptr;
  GdkRectangle g{}, wa{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  // The monitor's own scale applies to both its origin and its size: a 1920 by 1080 geometry at
  // scale 2 is reported as 3840 by 2160.
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", {{"x", g.x * s}, {"y", g.y * s}}},
          {"size", {{"width", g.width * s}, {"height", g.height * s}}},
          {"workArea",
           {{"position", {{"x", wa.x * s}, {"y", wa.y * s}}},
            {"size", {{"width", wa.width * s}, {"height", wa.height * s}}}}},
          {"scaleFactor", s}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

// The monitors in logical points, as window sizes and positions are set.
std::vector<Rect> logical_monitors() {
  std::vector<Rect> list;
  for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display(), i), &g);
    // Not multiplied by the scale factor, unlike monitor_json, because the sizes and positions
    // checked against these rectangles come from logical_pair.
    list.push_back({g.x, g.y, g.width, g.height});
  }
  return list;
}

bool notifications_ready() {
  // notify_init runs on the first call only, and its result is kept for the life of the process,
  // including a failure.
  static bool ready = notify_init("tidlo-app");
  return ready;
}

// ------------------------------------------------------------ event

OpResult event_listen(GtkApp&, GtkWin& caller, const json& args) {
  // The object test must come first, because value() throws on other JSON types. Once the name has
  // passed, `args["event"]` is known to exist, which the const operator[] requires.
  if (!args.is_object() || !valid_event_name(args.value("event", json())))
    return OpResult::refuse("invalid event name");
  caller.listened.insert(args["event"].get<std::string>());
  return {};
}

OpResult event_unlisten(GtkApp&, GtkWin& caller, const json& args) {
  if (!args.is_object() || !valid_event_name(args.value("event", json())))
    return OpResult::refuse("invalid event name");
  auto it = caller.listened.find(args["event"].get<std::string>());
  // Erasing through the iterator removes a single entry, where erasing by key would remove all
  // equal ones. Unlistening from an event that was not registered still succeeds.
  if (it != caller.listened.end()) caller.listened.erase(it);
  return {};
}

OpResult event_emit(GtkApp& app, GtkWin&, const json& args) {
  if (!args.is_object() || !valid_event_name(args.value("event", json())))
    return OpResult::refuse("invalid event name");
  app.emit(args["event"].get<std::string>(), args.value("payload", json()));
  return {};
}

OpResult event_emit_to(GtkApp& app, GtkWin&, const json& args) {
  if (!args.is_object() || !valid_event_name(args.value("event", json())))
    return OpResult::refuse("invalid event name");
  json t = args.value("target", json());
  // An object is replaced by its label, so `{"label": "main"}` and `"main"` reach emit_to alike.
  // Without a label the value becomes null and is refused below.
  if (t.is_object()) t = t.value("label", json());
  if (!t.is_string()) return OpResult::refuse("invalid target");
  app.emit_to(t.get<std::string>(), args["event"].get<std::string>(), args.value("payload", json()));
  return {};
}

// ------------------------------------------------------------ window

// Window operations get the window their `label` names, or the caller's.
using WinOp = OpResult (*)(GtkApp&, GtkWin& w, const json& args);

OpResult win_show(GtkApp&, GtkWin& w, const json&) {
  w.show();
  return {};
}
OpResult win_hide(GtkApp&, GtkWin& w, const json&) {
  w.hide();
  return {};
}
OpResult win_close(GtkApp&, GtkWin& w, const json&) {
  w.request_close();
  return {};
}
OpResult win_minimize(GtkApp&, GtkWin& w, const json&) {
  gtk_window_iconify(w.gtk_window());
  return {};
}
OpResult win_unminimize(GtkApp&, GtkWin& w, const json&) {
  w.unminimize();
  return {};
}
// A maximized window can be restored even if it is no longer resizable, but only a resizable one
// is maximized. In the remaining case nothing happens and the operation still succeeds.
OpResult win_toggle_maximize(GtkApp&, GtkWin& w, const json&) {
  if (w.state & GDK_WINDOW_STATE_MAXIMIZED)
    gtk_window_unmaximize(w.gtk_window());
  else if (w.resizable())
    gtk_window_maximize(w.gtk_window());
  return {};
}
OpResult win_set_focus(GtkApp&, GtkWin& w, const json&) {
  w.focus_for_page();
  return {};
}
OpResult win_set_always_on_top(GtkApp&, GtkWin& w, const json& args) {
  auto v = bool_value(args);
  if (!v) return OpResult::refuse("expected a boolean value");
  // Recorded here because win_is_always_on_top answers from this field and does not ask GTK.
  w.always_on_top = *v;
  gtk_window_set_keep_above(w.gtk_window(), *v);
  return {};
}
OpResult win_set_resizable(GtkApp&, GtkWin& w, const json& args) {
  auto v = bool_value(args);
  if (!v) return OpResult::refuse("expected a boolean value");
  w.set_resizable(*v);
  return {};
}
OpResult win_set_shadow(GtkApp&, GtkWin& w, const json& args) {
  auto v = bool_value(args);
  if (!v) return OpResult::refuse("expected a boolean value");
  w.shadow = *v;  // undecorated X11 windows have no shadow of their own
  return {};
}
OpResult win_set_title(GtkApp&, GtkWin& w, const json& args) {
  if (!args.is_object() || !args.contains("value") || !args["value"].is_string())
    return OpResult::refuse("expected a string value");
  gtk_window_set_title(w.gtk_window(), args["value"].get<std::string>().c_str());
  return {};
}
OpResult win_set_size(GtkApp&, GtkWin& w, const json& args) {
  auto s = logical_pair(w, args, "width", "height");
  // The configured maximum goes to size_allowed together with the monitors, all in logical pixels
  // like the converted request.
  Size own_max{static_cast<int>(w.config().max_width), static_cast<int>(w.config().max_height)};
  // `!s` is tested first, since the size can be read only if the arguments could be parsed. An
  // unreadable size and a disallowed one get the same refusal.
  if (!s || !size_allowed(logical_monitors(), own_max, {s->first, s->second}))
    return OpResult::refuse("expected a size");
  w.resize(s->first, s->second);
  return {};
}
OpResult win_set_position(GtkApp&, GtkWin& w, const json& args) {
  auto p = logical_pair(w, args, "x", "y");
  // The current size is needed as well, because position_allowed judges the whole window rectangle
  // against the monitors and not just its corner.
  auto [width, height] = w.size();
  if (!p || !position_allowed(logical_monitors(), {width, height}, p->first, p->second))
    return OpResult::refuse("expected a position");
  gtk_window_move(w.gtk_window(), p->first, p->second);
  return {};
}
OpResult win_start_dragging(GtkApp&, GtkWin& w, const json&) {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  int x = 0, y = 0;
  // Yields the pointer position relative to the root window, the coordinates that
  // gtk_window_begin_move_drag expects.
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  // Button 1 is the primary button. No GDK event is at hand to supply a timestamp, hence
  // GDK_CURRENT_TIME.
  gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
  return {};
}
OpResult win_is_visible(GtkApp&, GtkWin& w, const json&) { return {true, w.is_visible()}; }
// Minimized, maximized and fullscreen are answered from the GdkWindowState bits held in `w.state`,
// the same bits win_toggle_maximize consults.
OpResult win_is_minimized(GtkApp&, GtkWin& w, const json&) {
  return {true, (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0};
}
OpResult win_is_maximized(GtkApp&, GtkWin& w, const json&) {
  return {true, (w.state & GDK_WINDOW_STATE_MAXIMIZED) != 0};
}
OpResult win_is_fullscreen(GtkApp&, GtkWin& w, const json&) {
  return {true, (w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0};
}
OpResult win_is_focused(GtkApp&, GtkWin& w, const json&) {
  return {true, static_cast<bool>(gtk_window_is_active(w.gtk_window()))};
}
OpResult win_is_decorated(GtkApp&, GtkWin& w, const json&) {
  return {true, static_cast<bool>(gtk_window_get_decorated(w.gtk_window()))};
}
OpResult win_is_resizable(GtkApp&, GtkWin& w, const json&) { return {true, w.resizable()}; }
// Follows resizable() because win_toggle_maximize refuses to maximize a window of fixed size.
OpResult win_is_maximizable(GtkApp&, GtkWin& w, const json&) { return {true, w.resizable()}; }
OpResult win_is_true(GtkApp&, GtkWin& w, const json&) { return {true, true}; }
OpResult win_is_always_on_top(GtkApp&, GtkWin& w, const json&) { return {true, w.always_on_top}; }
OpResult win_title(GtkApp&, GtkWin& w, const json&) {
  // GTK returns null for a window without a title; the caller then gets an empty string.
  return {true, gtk_window_get_title(w.gtk_window()) ? gtk_window_get_title(w.gtk_window()) : ""};
}
OpResult win_scale_factor(GtkApp&, GtkWin& w, const json&) { return {true, scale_of(w)}; }
OpResult win_position(GtkApp&, GtkWin& w, const json&) { return {true, physical_position(w)}; }
OpResult win_size(GtkApp&, GtkWin& w, const json&) { return {true, physical_size(w)}; }
OpResult win_theme(GtkApp&, GtkWin& w, const json&) { return {true, "light"}; }
OpResult win_current_monitor(GtkApp&, GtkWin& w, const json&) {
  // The GdkWindow exists only once the widget is realized. Before that the first monitor is
  // reported instead.
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return {true,
          monitor_json(gw ? gdk_display_get_monitor_at_window(display(), gw) : gdk_display_get_monitor(display(), 0))};
}

OpResult win_get_all(GtkApp& app, GtkWin&, const json&) { return {true, app.labels()}; }

OpResult win_primary_monitor(GtkApp&, GtkWin&, const json&) {
  return {true, monitor_json(gdk_display_get_primary_monitor(display()))};
}

OpResult win_available_monitors(GtkApp&, GtkWin&, const json&) {
  // Created as an array explicitly, so that having no monitors gives `[]` and not null.
  json list = json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display(), i)));
  return {true, list};
}

// Finds the monitor holding a point given in physical pixels. A point outside all of them is a
// success with the value null, not a refusal.
OpResult win_monitor_from_point(GtkApp&, GtkWin&, const json& args) {
  auto x = number(args, "x"), y = number(args, "y");
  if (!x || !y) return OpResult::refuse("expected a point");
  for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display(), i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    int s = std::max(1, gdk_monitor_get_scale_factor(m));
    // The left and top edges are included, the right and bottom ones excluded. With two monitors
    // side by side, each 1920 wide at scale 1, x = 1919 is on the first and x = 1920 on the
    // second, never on both.
    if (*x >= g.x * s && *x < (g.x + g.width) * s && *y >= g.y * s && *y < (g.y + g.height) * s)
      return {true, monitor_json(m)};
  }
  return {true, nullptr};
}

OpResult win_cursor_position(GtkApp&, GtkWin& caller, const json&) {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return OpResult::refuse("no pointer");
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The pointer position is logical and fractional; it is scaled by the caller's factor and not
  // rounded, so 10.5 at scale 2 gives 21.
  int s = scale_of(caller);
  return {true, {{"x", x * s}, {"y", y * s}}};
}

OpResult win_null(GtkApp&, GtkWin&, const json&) { return {true, nullptr}; }

// ------------------------------------------------------------ webview

OpResult webview_show(GtkApp&, GtkWin& w, const json&) {
  gtk_widget_show(GTK_WIDGET(w.view()));
  return {};
}

OpResult webview_hide(GtkApp&, GtkWin& w, const json&) {
  gtk_widget_hide(GTK_WIDGET(w.view()));
  return {};
}

OpResult webview_position(GtkApp&, GtkWin&, const json&) { return {true, {{"x", 0}, {"y", 0}}}; }

OpResult webview_size(GtkApp&, GtkWin& w, const json&) {
  // The allocation is in logical pixels: a view 600 wide at scale 2 is reported as 1200.
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w.view()), &a);
  int s = scale_of(w);
  return {true, {{"width", a.width * s}, {"height", a.height * s}}};
}

// Opens the inspector only in builds that define TIDLO_TEST_HOOKS. In others it succeeds without
// doing anything, and `w` is then unused.
OpResult webview_toggle_devtools(GtkApp&, [[maybe_unused]] GtkWin& w, const json&) {
#ifdef TIDLO_TEST_HOOKS
  webkit_web_inspector_show(webkit_web_view_get_inspector(w.view()));
#endif
  return {};
}

// ------------------------------------------------------------ app

OpResult app_version(GtkApp& app, GtkWin&, const json&) { return {true, std::string(app.config().identity.version)}; }
OpResult app_name(GtkApp& app, GtkWin&, const json&) { return {true, std::string(app.config().identity.product_name)}; }
OpResult app_identifier(GtkApp& app, GtkWin&, const json&) {
  return {true, std::string(app.config().identity.identifier)};
}
OpResult app_framework_version(GtkApp&, GtkWin&, const json&) { return {true, "1.0.0"}; }
OpResult app_supports_multiple_windows(GtkApp&, GtkWin&, const json&) { return {true, true}; }

// ------------------------------------------------------------ notification

// Notifications can be shown only while some service owns the notification name on the session
// bus, or the bus can start one for it.
bool notification_service_present() {
  constexpr const char* kName = "org.freedesktop.Notifications";
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  // Takes over the error at once, so that it is released on the early return below as well.
  GErrorPtr bus_err(raw);
  if (!bus) return false;
  // Puts one question to the bus daemon and waits at most 2000 ms. A failed call, a timeout or a
  // reply of another type gives null, which both uses below treat as a no.
  auto ask = [&](const char* method, GVariant* args, const GVariantType* type) {
    GError* call_raw = nullptr;
    GVariantPtr r(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE,
                                              2000, nullptr, &call_raw));
    GErrorPtr call_err(call_raw);
    return r;
  };
  // A running service settles the matter, so the longer list of startable names is requested only
  // if the name has no owner.
  if (GVariantPtr r = ask("NameHasOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"))) {
    gboolean owned = FALSE;
    g_variant_get(r.get(), "(b)", &owned);
    if (owned) return true;
  }
  bool activatable = false;
  if (GVariantPtr r = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    // `names` must outlive the loop: the `&s` format lends pointers into it instead of copying,
    // which is also why `name` is not freed.
    GVariantPtr names(g_variant_get_child_value(r.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, names.get());
    const char* name = nullptr;
    while (!activatable && g_variant_iter_next(&iter, "&s", &name)) activatable = std::string_view(name) == kName;
  }
  return activatable;
}

OpResult notify_granted(GtkApp&, GtkWin&, const json&) { return {true, notification_service_present()}; }
// No prompt is shown. The bus is asked anew on each call, so the answer can change as a
// notification service comes or goes.
OpResult notify_permission(GtkApp&, GtkWin&, const json&) {
  return {true, notification_service_present() ? "granted" : "denied"};
}

OpResult notify_show(GtkApp& app, GtkWin&, const json& args) {
  // The options may be nested under `options` or be the arguments themselves.
  const json opts = args.is_object() && args.contains("options") ? args["options"] : args;
  if (!opts.is_object() || !opts.contains("title") || !opts["title"].is_string())
    return OpResult::refuse("a notification needs a title");
  std::string title = opts["title"];
  // A body that is not a string is treated as absent, whereas a title that is not a string is
  // refused.
  std::string body = opts.contains("body") && opts["body"].is_string() ? opts["body"].get<std::string>() : "";
  if (!notifications_ready()) return OpResult::refuse("notifications are unavailable");
  std::string prg(app.config().identity.product_name);
  // Some notification services read the body as markup; the text is shown as written.
  GCharPtr escaped(g_markup_escape_text(body.c_str(), -1));
  // An empty body is passed as null, so the notification consists of its title alone.
  GObjectPtr<NotifyNotification> n(
      notify_notification_new(title.c_str(), body.empty() ? nullptr : escaped.get(), nullptr));
  notify_notification_set_app_name(n.get(), prg.c_str());
  // The application name and the sound hint must be set before the notification is shown, since
  // that call sends them to the service.
  if (opts.contains("sound") && opts["sound"].is_string())
    notify_notification_set_hint_string(n.get(), "sound-name", opts["sound"].get<std::string>().c_str());
  GError* raw = nullptr;
  if (!notify_notification_show(n.get(), &raw)) {
    GErrorPtr err(raw);
    return OpResult::refuse(std::string("notification failed: ") + (err ? err->message : "unknown error"));
  }
  return {};
}

// ------------------------------------------------------------ opener

OpResult open_url(GtkApp& app, GtkWin&, const json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) return OpResult::refuse("expected a url");
  std::string url = args["url"];
  // Refuses when no grant is configured. The grant is applied before the settings shortcut, so
  // even the URL that does nothing here must be allowed.
  if (!app.config().grant || !url_allowed(*app.config().grant, url))
    return OpResult::refuse("Not allowed to open url " + url);
  // The system's notification settings have no counterpart here.
  if (url == app.config().notification_settings_url) return {};
  GError* raw = nullptr;
  // The launch context tells the started application which display to use.
  GObjectPtr<GdkAppLaunchContext> ctx(gdk_display_get_app_launch_context(display()));
  // Success means that a handler was launched, not that it managed to open the URL.
  if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(ctx.get()), &raw)) {
    GErrorPtr err(raw);
    return OpResult::refuse(std::string("cannot open ") + url + ": " + (err ? err->message : "no handler"));
  }
  return {};
}

OpResult reveal_item(GtkApp&, GtkWin&, const json& args) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
    return OpResult::refuse("expected a path");
  std::string path = args["path"];
  if (path.empty() || path.front() != '/') return OpResult::refuse("expected an absolute path");
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // Checked up front so that a missing file gets a clear refusal, instead of a file manager being
  // opened for nothing.
  if (!g_file_query_exists(file.get(), nullptr)) return OpResult::refuse("no such file: " + path);
  GCharPtr uri(g_file_get_uri(file.get()));
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr bus_err(raw);
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    // `bus_err` already owns any first error, and GLib requires the error pointer to be null on
    // entry. The same reset is needed before the launch below.
    raw = nullptr;
    // Asks the file manager to show the item selected in its folder and waits at most 3000 ms. In
    // the format, `^as` turns the null-terminated C array into a string array.
    GVariant* r = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw);
    GErrorPtr call_err(raw);
    // Any reply counts as success. On an error `call_err` releases it and control falls through to
    // opening the folder.
    if (r) {
      g_variant_unref(r);
      return {};
    }
  }
  // No file manager on the bus: open the folder that holds it.
  GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
  // For `/srv/data/a.txt` this is the folder `/srv/data`. The root directory has no parent, so it
  // is opened itself.
  GCharPtr parent_uri(g_file_get_uri(parent ? parent.get() : file.get()));
  raw = nullptr;
  if (!g_app_info_launch_default_for_uri(parent_uri.get(), nullptr, &raw)) {
    GErrorPtr err(raw);
    return OpResult::refuse(std::string("cannot reveal ") + path + ": " + (err ? err->message : "no file manager"));
  }
  return {};
}

// ------------------------------------------------------------ autostart, process

std::vector<std::string> login_command() {
  auto exe = executable_path();
  if (!exe) return {};
  return {exe->string(), "--autostart"};
}

OpResult autostart_enable(GtkApp& app, GtkWin&, const json&) {
  auto cmd = login_command();
  if (cmd.empty() || !enable_autostart(app.config().identity.identifier, app.config().identity.product_name, cmd))
    return OpResult::refuse("cannot write the autostart entry");
  return {};
}

OpResult autostart_disable(GtkApp& app, GtkWin&, const json&) {
  if (!disable_autostart(app.config().identity.identifier))
    return OpResult::refuse("cannot remove the autostart entry");
  return {};
}

OpResult autostart_is_enabled(GtkApp& app, GtkWin&, const json&) {
  return {true, autostart_enabled(app.config().identity.identifier)};
}

OpResult process_restart(GtkApp& app, GtkWin&, const json&) {
  app.restart();
  return {};
}

// These operations do not act on a window chosen by `label`; those that need a window at all use
// the caller. The string_view keys refer to literals and so remain valid.
const std::unordered_map<std::string_view, Op>& operations() {
  static const std::unordered_map<std::string_view, Op> ops = {
      {"event|listen", event_listen},
      {"event|unlisten", event_unlisten},
      {"event|emit", event_emit},
      {"event|emit_to", event_emit_to},
      {"window|get_all_windows", win_get_all},
      {"window|primary_monitor", win_primary_monitor},
      {"window|available_monitors", win_available_monitors},
      {"window|monitor_from_point", win_monitor_from_point},
      {"window|cursor_position", win_cursor_position},
      {"window|activity_name", win_null},
      {"window|scene_identifier", win_null},
      {"webview|get_all_webviews", win_get_all},
      {"webview|webview_position", webview_position},
      {"app|version", app_version},
      {"app|name", app_name},
      {"app|identifier", app_identifier},
      {"app|framework_version", app_framework_version},
      {"app|supports_multiple_windows", app_supports_multiple_windows},
      {"notification|is_permission_granted", notify_granted},
      {"notification|request_permission", notify_permission},
      {"notification|permission_state", notify_permission},
      {"notification|notify", notify_show},
      {"notification|show", notify_show},
      {"opener|open_url", open_url},
      {"opener|reveal_item_in_dir", reveal_item},
      {"autostart|enable", autostart_enable},
      {"autostart|disable", autostart_disable},
      {"autostart|is_enabled", autostart_is_enabled},
      {"process|restart", process_restart},
  };
  return ops;
}

// Handlers here receive the window that target() picked. Inner and outer position share one
// handler, as do inner and outer size, so each pair reports the same numbers.
const std::unordered_map<std::string_view, WinOp>& window_operations() {
  static const std::unordered_map<std::string_view, WinOp> ops = {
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
      {"window|is_maximizable", win_is_maximizable},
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
      {"webview|internal_toggle_devtools", webview_toggle_devtools},
  };
  return ops;
}

}  // namespace

OpResult run_operation(GtkApp& app, GtkWin& caller, std::string_view name, const json& args) {
  if (app.config().grant) {
    // The caller's label is what the grant is checked against, and this happens before the
    // arguments or the target window are looked at.
    std::string refusal = check_operation(*app.config().grant, caller.label(), name);
    if (!refusal.empty()) return OpResult::refuse(refusal);
  }
  // Turns `plugin:window|show` into `window|show`, the form of the table keys. The name must be at
  // least as long as the prefix, or substr throws.
  std::string_view op = name.substr(std::string_view("plugin:").size());
  if (auto it = window_operations().find(op); it != window_operations().end()) {
    GtkWin* w = target(app, caller, args);
    if (!w) return OpResult::refuse("window not found");
    return it->second(app, *w, args);
  }
  auto it = operations().find(op);
  // The refusal quotes the full name, prefix included, as the caller sent it.
  if (it == operations().end()) return unsupported(name);
  return it->second(app, caller, args);
}

}  // namespace framework::gtk
