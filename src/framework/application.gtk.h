// GTK backend of the application: the types its parts share.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application.h"
#include "crash_loop.h"
#include "single_instance.h"

namespace framework::gtk {

class GtkApp;

class GtkWin final : public Window {
 public:
  GtkWin(GtkApp& app, const WindowConfig& cfg);
  ~GtkWin() override {
    if (pending_timer_) g_source_remove(pending_timer_);
  }

  std::string_view label() const override { return cfg_.label; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  // Focus asked for by the window's page: it counts from the user's last input to the program.
  void focus_for_page();
  bool is_visible() const override;
  bool set_visible_on_all_workspaces(bool on) override;
  bool add_glass(int tag) override;
  bool remove_glass(int tag) override;
  void set_size(double width, double height) override;
  void set_position(double x, double y) override;

  const WindowConfig& config() const { return cfg_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& nonce() const { return nonce_; }

  void create_view(WebKitWebContext* ctx, WebKitWebView* related, bool automation);
  void load();
  bool has_own_document() const;
  // A close request: the handlers decide; a window is never destroyed.
  void request_close();

  // Where no compositor runs, the page gets an opaque light background; where one does, none.
  void apply_backdrop();

  void resize(int width, int height);
  void set_resizable(bool on);
  bool resizable() const { return user_resizable_; }
  // Logical size: the one last asked for until the window system has confirmed it.
  std::pair<int, int> size() const;

  GdkWindowState state = static_cast<GdkWindowState>(0);
  bool always_on_top = false;
  bool shadow = true;

  // Events this window's page listens to.
  std::set<std::string, std::less<>> listened;
  std::vector<WindowEventHandler> handlers;
  CrashLoopGuard crashes;

  void deliver(std::string_view event, const nlohmann::json& payload);

 private:
  void install_accelerators();
  std::pair<int, int> clamp_size(int width, int height) const;
  void apply_size_hints();

  GtkApp& app_;
  const WindowConfig& cfg_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  struct StyleSheetUnref {
    void operator()(WebKitUserStyleSheet* s) const { webkit_user_style_sheet_unref(s); }
  };
  std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref> backdrop_sheet_;
  bool user_resizable_ = true;
  std::pair<int, int> current_size_;
  bool pending_size_ = false;
  guint pending_timer_ = 0;
  std::string nonce_;
};

// The result of a framework operation: a value, or a refusal text.
struct OpResult {
  bool ok = true;
  nlohmann::json value;
  static OpResult refuse(std::string text) { return {false, std::move(text)}; }
};

// Runs one "plugin:" operation called from `caller`.
OpResult run_operation(GtkApp& app, GtkWin& caller, std::string_view name, const nlohmann::json& args);

class GtkApp final : public Application {
 public:
  GtkApp(const AppConfig& config, Options options, Paths paths, InstanceLock lock);
  ~GtkApp() override;

  void on_command(CommandHandler handler) override { command_ = std::move(handler); }
  void on_window_event(WindowEventHandler handler) override { window_handlers_.push_back(std::move(handler)); }
  void on_window_event(std::string_view label, WindowEventHandler handler) override;
  void on_setup(SetupHook hook) override { setup_ = std::move(hook); }
  void on_second_instance(SecondInstanceHandler handler) override { second_ = std::move(handler); }
  int run() override;

  const AppConfig& config() const override { return config_; }
  const Paths& paths() const override { return paths_; }
  const std::vector<std::string>& args() const override { return options_.args; }
  Window* window(std::string_view label) override { return find(label); }
  std::vector<Monitor> monitors() override;
  Tray* create_tray(TrayOptions options, std::string& error) override;
  Tray* tray(std::string_view id) override;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  std::optional<std::pair<double, double>> cursor_position() override;
  void dispatch(std::function<void()> fn) override;
  void exit(int code) override;

  GtkWin* find(std::string_view label);
  nlohmann::json labels() const;
  // Replaces this process with a fresh start of the same program.
  void restart();
  bool automation() const { return options_.automation; }
  void handle_message(GtkWin& win, JSCValue* message, WebKitScriptMessageReply* reply);
  void raise_window_event(GtkWin& win, WindowEvent& ev);
  // A view lost its web process: it is loaded again, sharing one process with the others.
  void web_process_ended(GtkWin& win);
  void view_committed(GtkWin& win);

 private:
  void create_windows();
  void watch_second_instances();
  void load_other_windows();
  void recover_views();

  AppConfig config_;
  Options options_;
  Paths paths_;
  InstanceLock lock_;
  CommandHandler command_;
  std::vector<WindowEventHandler> window_handlers_;
  SetupHook setup_;
  SecondInstanceHandler second_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<GtkWin>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool others_loading_ = false;
  std::vector<GtkWin*> reloads_;  // views waiting to be loaded again after their process ended
  guint recovery_timer_ = 0;
  gulong composited_handler_ = 0;
  bool awaiting_first_ = false;
  // Last, so the trays go before the windows.
  std::vector<std::unique_ptr<Tray>> trays_;
};

}  // namespace framework::gtk
