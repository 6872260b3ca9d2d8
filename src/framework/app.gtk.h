// GTK backend: the application, its event loop, web context and windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application_core.h"
#include "gobject.gtk.h"
#include "renderer_env.h"
#include "single_instance.h"
#include "start_order.h"
#include "window.gtk.h"

namespace framework::gtk {

class GtkApp final : public ApplicationCore {
 public:
  // `user_env`: the variables the engine's tuning changed, as the user's environment held them.
  GtkApp(const AppConfig& config, Options options, Paths paths, InstanceLock lock, std::vector<EnvChange> user_env);
  ~GtkApp() override;

  int run() override;
  std::vector<Monitor> monitors() override;                             // monitors.gtk.cpp
  std::optional<std::pair<double, double>> cursor_position() override;  // monitors.gtk.cpp
  void dispatch(std::function<void()> fn) override;
  void exit(int code) override;
  bool notifications_available() override;                        // notifier.dbus.cpp
  std::string show_notification(const Notification& n) override;  // notifier.dbus.cpp
  std::string open_uri(const std::string& uri) override;          // opener.gtk.cpp
  std::string reveal_item(const std::string& path) override;      // opener.gtk.cpp
  std::span<const EnvChange> user_env() const override { return user_env_; }

  GtkWin* find_gtk(std::string_view label);
  // A page call from `win`'s view (bridge.gtk.cpp).
  void handle_message(GtkWin& win, JSCValue* message, WebKitScriptMessageReply* reply);
  // A view lost its web process: it is loaded again, sharing one process with the others.
  void web_process_ended(GtkWin& win);
  void view_committed(GtkWin& win);

 protected:
  std::unique_ptr<Tray> make_tray(TrayOptions options) override;  // tray.dbus.cpp

 private:
  void create_windows();
  void watch_second_instances();  // single_instance.gtk.cpp
  void load_first_window();
  void start_step(StartOrder::Step step);
  void recover_views();
  // A launch context for programs started on the user's behalf, with the user's environment.
  GObjectPtr<GdkAppLaunchContext> launch_context();  // opener.gtk.cpp

  InstanceLock lock_;
  WebKitWebContext* context_ = nullptr;
  std::vector<GtkWin*> windows_;  // owned by the core, in the order they were made
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool exit_requested_ = false;
  StartOrder start_order_;
  std::vector<GtkWin*> reloads_;  // views waiting to be loaded again after their process ended
  guint recovery_timer_ = 0;
  gulong composited_handler_ = 0;
  bool awaiting_first_ = false;
  std::vector<EnvChange> user_env_;
};

}  // namespace framework::gtk
