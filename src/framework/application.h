// The application object: windows from the configuration, the page bridge, events and the event loop.
// Files: name.cpp is platform-neutral; name.<backend>.cpp holds only platform calls (gtk, dbus, xdg, linux).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config.h"
#include "menu.h"
#include "monitor.h"
#include "paths.h"
#include "tray.h"
#include "window_bounds.h"

namespace framework {

class Application;

// The page's view inside its window.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // In physical pixels.
  virtual Size size() const = 0;
  // The page inspector; only builds with test hooks have one, elsewhere nothing happens.
  virtual void show_inspector() = 0;
};

// What the window system last told of a window.
struct WindowStatus {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
};

// One configured window and its web view. Never destroyed while the program runs.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  virtual const WindowConfig& config() const = 0;
  virtual WebView& webview() = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  // The window-event handlers decide whether it hides; a window is never destroyed.
  virtual void request_close() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void focus() = 0;
  // Focus asked for by the window's page: it counts from the user's last input to the program,
  // so a page that starts up does not take the focus from where the program put it.
  virtual void focus_for_page() = 0;
  // Moves the window with the pointer until the button is released.
  virtual void start_dragging() = 0;

  virtual WindowStatus status() const = 0;
  bool is_visible() const { return status().visible; }
  virtual std::string title() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual bool decorated() const = 0;
  virtual bool resizable() const = 0;
  // Whether the user may change the size; the page still can.
  virtual void set_resizable(bool on) = 0;
  virtual bool always_on_top() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_shadow(bool on) = 0;
  virtual bool set_visible_on_all_workspaces(bool on) = 0;
  // A translucent layer under the page, found again by its tag.
  virtual bool add_glass(int tag) = 0;
  virtual bool remove_glass(int tag) = 0;

  // Size and position in logical points of the desktop.
  virtual void set_size(double width, double height) = 0;
  virtual void set_position(double x, double y) = 0;
  // Physical pixels per logical point.
  virtual int scale_factor() const = 0;
  // In physical pixels of the desktop. Size and position are the ones last asked for until the
  // window system has confirmed them.
  virtual Point position() const = 0;
  virtual Size size() const = 0;
  // The monitor the window is on; none when no monitor can be read.
  virtual std::optional<Monitor> monitor() const = 0;

  // Pops `menu` up over the window at the pointer; its choice goes to the application's menu
  // handler later. False when the menu could not be shown.
  virtual bool popup_menu(const MenuModel& menu) = 0;
};

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;  // a close-request handler sets it to keep the window
};

// The answer channel of one page call. Exactly one of resolve/reject counts; either may be
// called from any thread. Answers keep their members' order.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const nlohmann::ordered_json& value) = 0;
  virtual void reject(const nlohmann::ordered_json& value) = 0;
};

// One call from a page: a program command or a "plugin:" operation.
struct Invocation {
  std::string label;  // the calling window, known natively
  std::string name;
  const nlohmann::json* args = nullptr;  // null when the page sent raw bytes
  bool bytes_payload = false;
  std::shared_ptr<Responder> responder;
};

// Handles a program command; returns false when the name is not a command.
using CommandHandler = std::function<bool(Application&, Invocation&)>;
using WindowEventHandler = std::function<void(Application&, Window&, WindowEvent&)>;
using SetupHook = std::function<std::string(Application&)>;  // empty string: success
using SecondInstanceHandler =
    std::function<void(Application&, const std::vector<std::string>& args, const std::string& cwd)>;

struct Options {
  std::vector<std::string> args;  // the whole argument list, program path included
  bool automation = false;        // only honoured in builds with test hooks
};

class Application {
 public:
  virtual ~Application() = default;

  // Everything is registered before run(); run() creates the windows hidden, calls the
  // setup hook and returns the exit code when the loop ends.
  virtual void on_command(CommandHandler handler) = 0;
  virtual void on_window_event(WindowEventHandler handler) = 0;
  virtual void on_window_event(std::string_view label, WindowEventHandler handler) = 0;
  virtual void on_setup(SetupHook hook) = 0;
  virtual void on_second_instance(SecondInstanceHandler handler) = 0;
  // The one handler of every native menu's choices: the tray's and the windows' popup menus.
  virtual void on_menu(MenuHandler handler) = 0;
  virtual int run() = 0;

  virtual const AppConfig& config() const = 0;
  virtual const Paths& paths() const = 0;
  virtual const std::vector<std::string>& args() const = 0;
  virtual Window* window(std::string_view label) = 0;

  // The desktop's monitors; empty when they cannot be read.
  virtual std::vector<Monitor> monitors() = 0;
  // Tray icons stay until the application ends. Null with `error` set when the icon cannot be
  // made; a desktop without a status area is not an error (the icon just isn't seen).
  virtual Tray* create_tray(TrayOptions options, std::string& error) = 0;
  virtual Tray* tray(std::string_view id) = 0;

  // Events to pages: every listener in every window, or the listeners of one window.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
  // As emit, for payloads whose members must reach the page in their given order.
  virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual void emit_to_ordered(std::string_view label, std::string_view event,
                               const nlohmann::ordered_json& payload) = 0;

  // The pointer in logical points of the desktop; none when it cannot be read.
  virtual std::optional<std::pair<double, double>> cursor_position() = 0;

  // Runs fn on the main thread; the one way back from workers.
  virtual void dispatch(std::function<void()> fn) = 0;
  // Ends the event loop; run() returns code.
  virtual void exit(int code) = 0;
};

// Creates the application, or returns null with `error` set. Single instance is decided here:
// a second start hands over its arguments and gets `handed_over` = true.
struct CreateResult {
  std::unique_ptr<Application> app;
  bool handed_over = false;
  std::string error;
};
CreateResult create_application(const AppConfig& config, Options options);

}  // namespace framework
