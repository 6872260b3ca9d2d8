#include "window.gtk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "app.gtk.h"
#include "gobject.gtk.h"
#include "monitors.gtk.h"

// Last: the X headers define macros (None, Status) that the others use as names.
#include <gdk/gdkx.h>

namespace framework::gtk {

namespace {

std::string glass_name(int tag) { return "tidlo-glass-" + std::to_string(tag); }

gboolean draw_glass(GtkWidget* w, cairo_t* cr, gpointer) {
  // Without a compositor nothing shows through, so an opaque tint beats black.
  bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w));
  cairo_set_source_rgba(cr, 0.949, 0.957, 0.973, composited ? 0.78 : 1.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

}  // namespace

GtkWin::GtkWin(GtkApp& app, const WindowConfig& cfg)
    : WindowCore(app, cfg, random_nonce()), gtk_app_(app), view_(app, *this), always_on_top_(cfg.always_on_top) {}

GtkWin::~GtkWin() {
  // Cleared before the menu is released, so its hide handler leaves it alone.
  popup_.reset();
}

std::pair<int, int> GtkWin::clamp_size(int width, int height) const {
  const WindowConfig& cfg = config();
  if (user_resizable_) {
    if (cfg.min_width > 0) width = std::max(width, static_cast<int>(cfg.min_width));
    if (cfg.min_height > 0) height = std::max(height, static_cast<int>(cfg.min_height));
    if (cfg.max_width > 0) width = std::min(width, static_cast<int>(cfg.max_width));
    if (cfg.max_height > 0) height = std::min(height, static_cast<int>(cfg.max_height));
  }
  return {std::max(width, 1), std::max(height, 1)};
}

void GtkWin::apply_size_hints() {
  const WindowConfig& cfg = config();
  GdkGeometry geom{};
  int hints = 0;
  if (!user_resizable_) {
    geom.min_width = geom.max_width = size_.asked().first;
    geom.min_height = geom.max_height = size_.asked().second;
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    if (cfg.min_width > 0 || cfg.min_height > 0) {
      geom.min_width = static_cast<int>(cfg.min_width);
      geom.min_height = static_cast<int>(cfg.min_height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (cfg.max_width > 0 || cfg.max_height > 0) {
      geom.max_width = cfg.max_width > 0 ? static_cast<int>(cfg.max_width) : G_MAXSHORT;
      geom.max_height = cfg.max_height > 0 ? static_cast<int>(cfg.max_height) : G_MAXSHORT;
      hints |= GDK_HINT_MAX_SIZE;
    }
  }
  gtk_window_set_geometry_hints(window_, nullptr, hints ? &geom : nullptr, static_cast<GdkWindowHints>(hints));
}

void GtkWin::resize(int width, int height) {
  // Until the window system confirms, size queries answer what was asked.
  size_.ask(clamp_size(width, height), Clock::now());
  apply_size_hints();
  gtk_window_resize(window_, size_.asked().first, size_.asked().second);
}

std::pair<int, int> GtkWin::logical_size() const {
  if (auto asked = size_.answer(Clock::now())) return *asked;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

std::pair<int, int> GtkWin::logical_position() const {
  if (auto asked = position_.answer(Clock::now())) return *asked;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

void GtkWin::set_resizable(bool on) {
  size_.adopt(logical_size(), Clock::now());
  user_resizable_ = on;
  apply_size_hints();
}

void GtkWin::create(WebKitWebContext* ctx, WebKitWebView* related, bool automation) {
  const WindowConfig& cfg = config();
  view_.create(ctx, related, automation);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(cfg.title), role(cfg.label);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_role(window_, role.c_str());
  int width = static_cast<int>(cfg.width), height = static_cast<int>(cfg.height);
  gtk_window_set_default_size(window_, width, height);
  // GTK ignores resizes of a window it was told is not resizable, so "not resizable" is made of
  // size hints instead: the user cannot change the size, the page still can.
  user_resizable_ = cfg.resizable;
  size_ = PendingGeometry<std::pair<int, int>>({width, height});
  apply_size_hints();
  if (cfg.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, cfg.decorations);
  gtk_window_set_keep_above(window_, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, cfg.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, cfg.skip_taskbar);
  if (!cfg.focusable) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
    // window managers neither focus nor frame a notification-type window
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  if (cfg.all_workspaces) gtk_window_stick(window_);
  if (cfg.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    view_.clear_background();
    view_.apply_backdrop();
  }

  install_accelerators();

  // The page sits on an overlay so a glass layer can go under it.
  GtkWidget* overlay = gtk_overlay_new();
  overlay_ = GTK_OVERLAY(overlay);
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view_.widget()));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_show_all(overlay);

  connect_signals();
  // Realized but not mapped: the X window exists and the page loads while hidden.
  gtk_widget_realize(GTK_WIDGET(window_));
  if (cfg.click_through) let_input_through();
}

void GtkWin::let_input_through() {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return;
  std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> none(cairo_region_create(), cairo_region_destroy);
  gdk_window_input_shape_combine_region(gw, none.get(), 0, 0);
}

void GtkWin::connect_signals() {
  if (config().click_through) {
    // a new X window (after a re-realize) starts with the full input shape again
    auto through = callback([](GtkWidget*, gpointer self) { static_cast<GtkWin*>(self)->let_input_through(); });
    g_signal_connect_after(window_, "realize", through, this);
    g_signal_connect_after(window_, "map", through, this);
  }
  g_signal_connect(window_, "delete-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWin*>(self);
                     WindowEvent ev{WindowEventKind::CloseRequested};
                     w->app_.raise_window_event(*w, ev);
                     return ev.prevent_close ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkWin*>(self)->focus_changed(true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-out-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkWin*>(self)->focus_changed(false);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   callback([](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<GtkWin*>(self)->state_ = e->new_window_state;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   callback([](GtkWidget* w, GdkEventConfigure* e, gpointer self) -> gboolean {
                     auto* win = static_cast<GtkWin*>(self);
                     win->size_.seen({e->width, e->height});
                     // The event has the client's place, the asked one is the frame's: read that back to compare.
                     if (win->position_.pending(Clock::now())) {
                       int x = 0, y = 0;
                       gtk_window_get_position(win->window_, &x, &y);
                       win->position_.seen({x, y});
                     }
                     int s = std::max(1, gtk_widget_get_scale_factor(w));
                     win->moved({e->x * s, e->y * s});
                     win->resized({e->width * s, e->height * s});
                     return FALSE;
                   }),
                   this);
}

void GtkWin::install_accelerators() {
  // The usual window keys, ahead of the page: close (a close request), minimise, quit.
  GtkAccelGroup* accel = gtk_accel_group_new();
  auto add = [&](guint key, GCallback cb) {
    gtk_accel_group_connect(accel, key, GDK_CONTROL_MASK, static_cast<GtkAccelFlags>(0),
                            g_cclosure_new(cb, this, nullptr));
  };
  add(GDK_KEY_w, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->request_close();
        return TRUE;
      }));
  add(GDK_KEY_m, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->minimize();
        return TRUE;
      }));
  add(GDK_KEY_q, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->gtk_app_.exit(0);
        return TRUE;
      }));
  gtk_window_add_accel_group(window_, accel);
  g_object_unref(accel);
}

void GtkWin::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkWin::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkWin::minimize() { gtk_window_iconify(window_); }
void GtkWin::unminimize() { gtk_window_deiconify(window_); }
void GtkWin::maximize() { gtk_window_maximize(window_); }
void GtkWin::unmaximize() { gtk_window_unmaximize(window_); }

void GtkWin::focus() {
  // The X server ignores a focus change older than the last one, and GTK's "current time" is the
  // time of the last input we saw, which is stale when the request comes over D-Bus or at start.
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  guint32 now = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, now);
}

void GtkWin::focus_for_page() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  guint32 input = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (input != GDK_CURRENT_TIME || !gw || !GDK_IS_X11_WINDOW(gw)) {
    gtk_window_present_with_time(window_, input);
    return;
  }
  // No input from the user yet: a page that asks while it starts only brings its window up, and
  // the focus stays where the program put it.
  gtk_widget_show(GTK_WIDGET(window_));
  gdk_window_raise(gw);
}

void GtkWin::start_dragging() {
  auto p = pointer_position();
  if (!p) return;
  gtk_window_begin_move_drag(window_, 1, static_cast<int>(std::lround(p->first)),
                             static_cast<int>(std::lround(p->second)), GDK_CURRENT_TIME);
}

WindowStatus GtkWin::status() const {
  return {static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))), (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0,
          (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0, (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0,
          static_cast<bool>(gtk_window_is_active(window_))};
}

std::string GtkWin::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

void GtkWin::set_title(std::string_view title) { gtk_window_set_title(window_, std::string(title).c_str()); }

bool GtkWin::decorated() const { return gtk_window_get_decorated(window_); }

void GtkWin::set_always_on_top(bool on) {
  always_on_top_ = on;
  gtk_window_set_keep_above(window_, on);
}

bool GtkWin::set_visible_on_all_workspaces(bool on) {
  if (on)
    gtk_window_stick(window_);
  else
    gtk_window_unstick(window_);
  return true;
}

bool GtkWin::add_glass(int tag) {
  std::string name = glass_name(tag);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(overlay_)); child && gtk_widget_get_name(child) == name) return true;
  GtkWidget* glass = gtk_drawing_area_new();
  gtk_widget_set_name(glass, name.c_str());
  g_signal_connect(glass, "draw", G_CALLBACK(draw_glass), nullptr);
  gtk_container_add(GTK_CONTAINER(overlay_), glass);
  gtk_widget_show(glass);
  return true;
}

bool GtkWin::remove_glass(int tag) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(overlay_));
  if (!child || gtk_widget_get_name(child) != glass_name(tag)) return false;
  gtk_container_remove(GTK_CONTAINER(overlay_), child);
  return true;
}

void GtkWin::set_size(double width, double height) {
  resize(std::max(1, static_cast<int>(std::lround(width))), std::max(1, static_cast<int>(std::lround(height))));
}

void GtkWin::set_position(double x, double y) {
  // Until the window system confirms, position queries answer what was asked.
  position_.ask({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}, Clock::now());
  gtk_window_move(window_, position_.asked().first, position_.asked().second);
}

int GtkWin::scale_factor() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

Point GtkWin::position() const {
  auto [x, y] = logical_position();
  int s = scale_factor();
  return {x * s, y * s};
}

Size GtkWin::size() const {
  auto [width, height] = logical_size();
  int s = scale_factor();
  return {width * s, height * s};
}

std::optional<Monitor> GtkWin::monitor() const { return monitor_at(gtk_widget_get_window(GTK_WIDGET(window_))); }

bool GtkWin::popup_menu(const MenuModel& model) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return false;
  // A menu still up from before goes first: only one holds the pointer.
  popup_.reset();
  popup_ = build_menu(gtk_app_, model);
  GtkMenu* menu = popup_.get();
  g_signal_connect(menu, "hide", callback([](GtkWidget* w, gpointer self) {
                     auto* win = static_cast<GtkWin*>(self);
                     if (GTK_MENU(w) != win->popup_.get()) return;
                     // Released later: the chosen item is activated after its menu hides.
                     g_idle_add(
                         [](gpointer m) -> gboolean {
                           MenuPtr released(static_cast<GtkMenu*>(m));
                           return G_SOURCE_REMOVE;
                         },
                         win->popup_.release());
                   }),
                   this);
  // A page's call brings no input event to anchor on: the pointer's place over the window is the anchor.
  GdkRectangle at{0, 0, 1, 1};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    double x = 0, y = 0;
    gdk_window_get_device_position_double(gw, pointer, &x, &y, nullptr);
    at.x = static_cast<int>(std::lround(x));
    at.y = static_cast<int>(std::lround(y));
  }
  gtk_menu_popup_at_rect(menu, gw, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // The popup call answers nothing; a menu that could not grab the pointer is never mapped.
  bool shown = gtk_widget_get_mapped(GTK_WIDGET(menu));
  if (!shown && popup_.get() == menu) popup_.reset();
  return shown;
}

void set_default_window_icon(const Icon& icon) {
  if (icon.rgba.empty()) return;
  GObjectPtr<GdkPixbuf> pix(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height));
  guchar* px = gdk_pixbuf_get_pixels(pix.get());
  int stride = gdk_pixbuf_get_rowstride(pix.get());
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(px + y * stride, icon.rgba.data() + y * icon.width * 4, static_cast<std::size_t>(icon.width) * 4);
  gtk_window_set_default_icon(pix.get());
}

}  // namespace framework::gtk
