// GTK backend: one configured window around its web view.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application_core.h"
#include "crash_loop.h"
#include "menu.gtk.h"
#include "pending_geometry.h"
#include "webview.gtk.h"

namespace framework::gtk {

class GtkApp;

class GtkWin final : public WindowCore {
 public:
  GtkWin(GtkApp& app, const WindowConfig& cfg);
  ~GtkWin() override;

  WebView& webview() override { return view_; }
  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void focus() override;
  void focus_for_page() override;
  void start_dragging() override;
  WindowStatus status() const override;
  std::string title() const override;
  void set_title(std::string_view title) override;
  bool decorated() const override;
  bool resizable() const override { return user_resizable_; }
  void set_resizable(bool on) override;
  bool always_on_top() const override { return always_on_top_; }
  void set_always_on_top(bool on) override;
  // Undecorated X11 windows have no shadow of their own: there is nothing to turn on or off.
  void set_shadow(bool) override {}
  bool set_visible_on_all_workspaces(bool on) override;
  bool add_glass(int tag) override;
  bool remove_glass(int tag) override;
  void set_size(double width, double height) override;
  void set_position(double x, double y) override;
  int scale_factor() const override;
  Point position() const override;
  Size size() const override;
  std::optional<Monitor> monitor() const override;
  bool popup_menu(const MenuModel& menu) override;

  bool has_own_document() const override { return view_.has_own_document(); }
  void deliver(std::string_view event, const nlohmann::json& payload) override { view_.deliver(event, payload); }
  void deliver_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    view_.deliver_ordered(event, payload);
  }

  // Makes the view, then the window around it: realized, hidden, its page not loaded yet.
  void create(WebKitWebContext* ctx, WebKitWebView* related, bool automation);
  GtkWindow* gtk_window() const { return window_; }
  GtkWebView& view() { return view_; }

  CrashLoopGuard crashes;

 private:
  void install_accelerators();
  void connect_signals();
  // An empty input shape: clicks reach the window below.
  void let_input_through();
  std::pair<int, int> clamp_size(int width, int height) const;
  void apply_size_hints();
  void resize(int width, int height);
  // Logical size and place: the ones last asked for until the window system has confirmed them.
  std::pair<int, int> logical_size() const;
  std::pair<int, int> logical_position() const;

  GtkApp& gtk_app_;
  GtkWebView view_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list
  GtkOverlay* overlay_ = nullptr;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  bool always_on_top_ = false;
  bool user_resizable_ = true;
  using Clock = PendingGeometry<std::pair<int, int>>::Clock;
  PendingGeometry<std::pair<int, int>> size_;
  PendingGeometry<std::pair<int, int>> position_;
  MenuPtr popup_;  // the menu shown last, held until it is hidden
};

// The icon of every window that has none of its own.
void set_default_window_icon(const Icon& icon);

}  // namespace framework::gtk
