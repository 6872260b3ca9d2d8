// The platform-neutral half of the running application and its windows: handlers, page events,
// trays and the operations' needs. A backend derives from both and supplies the platform's half.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "application.h"
#include "renderer_env.h"

namespace framework {

class ApplicationCore;

// A fresh secret for a window's bridge: only the page the window loaded learns it.
std::string random_nonce();

class WindowCore : public Window {
 public:
  WindowCore(ApplicationCore& app, const WindowConfig& cfg, std::string nonce);

  std::string_view label() const override { return cfg_.label; }
  const WindowConfig& config() const override { return cfg_; }
  const std::string& nonce() const { return nonce_; }
  void request_close() override;

  // Whether the view shows a document of the app's own origin, and nothing else.
  virtual bool has_own_document() const = 0;
  // Hands an event to the page's bridge, which passes it to the page's listeners.
  virtual void deliver(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void deliver_ordered(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The events the page has asked for since its document was loaded.
  void listen(std::string event);
  void unlisten(std::string_view event);
  bool listens(std::string_view event) const;
  // A new document forgets what the old one listened to.
  void forget_listeners() { listened_.clear(); }
  // Delivers `event` when the page listens to it.
  void tell_page(std::string_view event, const nlohmann::json& payload);
  void tell_page_ordered(std::string_view event, const nlohmann::ordered_json& payload);

  // What the backend reports of its window; each reaches the handlers and the page.
  void focus_changed(bool focused);
  void moved(Point physical);
  void resized(Size physical);

  std::vector<WindowEventHandler> handlers;

 protected:
  ApplicationCore& app_;

 private:
  const WindowConfig& cfg_;
  std::string nonce_;
  std::set<std::string, std::less<>> listened_;
};

// What an operation hands the desktop to show.
struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
  std::optional<std::string> sound;
};

class ApplicationCore : public Application {
 public:
  ApplicationCore(const AppConfig& config, Options options, Paths paths);

  void on_command(CommandHandler handler) override { command_ = std::move(handler); }
  void on_window_event(WindowEventHandler handler) override { window_handlers_.push_back(std::move(handler)); }
  void on_window_event(std::string_view label, WindowEventHandler handler) override;
  void on_setup(SetupHook hook) override { setup_ = std::move(hook); }
  void on_second_instance(SecondInstanceHandler handler) override { second_ = std::move(handler); }
  void on_menu(MenuHandler handler) override { menu_ = std::move(handler); }

  const AppConfig& config() const override { return config_; }
  const Paths& paths() const override { return paths_; }
  const std::vector<std::string>& args() const override { return options_.args; }
  bool automation() const { return options_.automation; }
  Window* window(std::string_view label) override { return find(label); }
  Tray* create_tray(TrayOptions options, std::string& error) override;
  Tray* tray(std::string_view id) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to_ordered(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;

  WindowCore* find(std::string_view label);
  // The windows' labels in the order they were made.
  std::vector<std::string> labels() const;

  // Runs the program's command handler; false when the call names no command.
  bool run_command(Invocation& call);
  // Close requests reach the page first, then the window's handlers, then everyone's.
  void raise_window_event(WindowCore& win, WindowEvent& ev);
  // The setup hook's refusal, empty when it succeeded or there is none.
  std::string run_setup();
  void second_instance(const std::vector<std::string>& args, const std::string& cwd);
  // An item of a native menu was chosen; call on the main thread.
  void menu_chosen(std::string_view item_id);

  // The platform's services for the operations. Each answers a refusal text, empty when done.
  virtual bool notifications_available() = 0;
  virtual std::string show_notification(const Notification& n) = 0;
  virtual std::string open_uri(const std::string& uri) = 0;
  virtual std::string reveal_item(const std::string& path) = 0;
  // The variables the engine's tuning changed, as the user's environment held them: what a
  // restart starts with again.
  virtual std::span<const EnvChange> user_env() const { return {}; }

 protected:
  WindowCore& add_window(std::unique_ptr<WindowCore> window);
  // The backend's tray icon for checked options.
  virtual std::unique_ptr<Tray> make_tray(TrayOptions options) = 0;

 private:
  AppConfig config_;
  Options options_;
  Paths paths_;
  CommandHandler command_;
  std::vector<WindowEventHandler> window_handlers_;
  SetupHook setup_;
  SecondInstanceHandler second_;
  MenuHandler menu_;
  std::vector<std::unique_ptr<WindowCore>> windows_;
  // Last, so the trays go before the windows.
  std::vector<std::unique_ptr<Tray>> trays_;
};

}  // namespace framework
