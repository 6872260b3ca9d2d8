/*
 * Routes events between the backend, the program's handlers and the pages, and owns the windows
 * and trays. A backend reports changes on a WindowCore; focus changes and close requests go to
 * handlers through ApplicationCore::raise_window_event, which lets them veto a close. Whatever is
 * meant for a page passes through tell_page or its ordered twin, and both drop events the page has
 * not asked for with listen. Windows are looked up by label and trays by id, in lists that hold
 * them by unique_ptr.
 */
#include "application_core.h"

#include <sodium.h>

#include <utility>

#include <nlohmann/json.hpp>

namespace framework {

using nlohmann::json;

std::string random_nonce() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte plus the terminating zero: 24 bytes become 48 characters in a 49-byte
  // buffer.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

WindowCore::WindowCore(ApplicationCore& app, const WindowConfig& cfg, std::string nonce)
    : app_(app), cfg_(cfg), nonce_(std::move(nonce)) {}

void WindowCore::request_close() {
  WindowEvent ev{WindowEventKind::CloseRequested};
  app_.raise_window_event(*this, ev);
  // Handlers share this one event by reference, so a veto set by one of them is visible here.
  // Closing only hides: the window stays in the application's list and can still be found by its
  // label.
  if (!ev.prevent_close) hide();
}

void WindowCore::listen(std::string event) { listened_.insert(std::move(event)); }

void WindowCore::unlisten(std::string_view event) {
  // The set compares with std::less<>, so a string_view is looked up without building a string.
  auto it = listened_.find(event);
  if (it != listened_.end()) listened_.erase(it);
}

bool WindowCore::listens(std::string_view event) const { return listened_.contains(event); }

void WindowCore::tell_page(std::string_view event, const json& payload) {
  if (listens(event)) deliver(event, payload);
}

void WindowCore::tell_page_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  if (listens(event)) deliver_ordered(event, payload);
}

void WindowCore::focus_changed(bool focused) {
  WindowEvent ev{focused ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  app_.raise_window_event(*this, ev);
  tell_page(focused ? "tidlo://focus" : "tidlo://blur", nullptr);
}

void WindowCore::moved(Point physical) { tell_page("tidlo://move", json{{"x", physical.x}, {"y", physical.y}}); }

void WindowCore::resized(Size physical) {
  tell_page("tidlo://resize", json{{"width", physical.width}, {"height", physical.height}});
}

ApplicationCore::ApplicationCore(const AppConfig& config, Options options, Paths paths)
    : config_(config), options_(std::move(options)), paths_(std::move(paths)) {}

void ApplicationCore::on_window_event(std::string_view label, WindowEventHandler handler) {
  // A label without a window drops the handler silently, so add the window before registering for
  // it.
  if (WindowCore* w = find(label)) w->handlers.push_back(std::move(handler));
}

WindowCore& ApplicationCore::add_window(std::unique_ptr<WindowCore> window) {
  windows_.push_back(std::move(window));
  // The reference stays valid when the list grows, because the vector moves the unique_ptr and not
  // the window.
  return *windows_.back();
}

WindowCore* ApplicationCore::find(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<std::string> ApplicationCore::labels() const {
  std::vector<std::string> list;
  for (const auto& w : windows_) list.emplace_back(w->label());
  return list;
}

Tray* ApplicationCore::create_tray(TrayOptions options, std::string& error) {
  if (options.id.empty()) {
    error = "a tray icon needs an id";
    return nullptr;
  }
  if (tray(options.id)) {
    error = "a tray icon with the id " + options.id + " exists already";
    return nullptr;
  }
  const Icon& icon = options.icon;
  // The sign check comes first because a negative side cast to size_t would turn huge. Widening
  // before multiplying keeps the product out of int arithmetic. Four bytes per pixel: a 32 by 32
  // icon needs exactly 4096.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    error = "the tray icon's image does not match its size";
    return nullptr;
  }
  // The local icon refers into options, so it must not be read after this move.
  trays_.push_back(make_tray(std::move(options)));
  return trays_.back().get();
}

Tray* ApplicationCore::tray(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

void ApplicationCore::emit(std::string_view event, const json& payload) {
  for (auto& w : windows_) w->tell_page(event, payload);
}

void ApplicationCore::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  for (auto& w : windows_) w->tell_page_ordered(event, payload);
}

void ApplicationCore::emit_to(std::string_view label, std::string_view event, const json& payload) {
  if (WindowCore* w = find(label)) w->tell_page(event, payload);
}

bool ApplicationCore::run_command(Invocation& call) { return command_ && command_(*this, call); }

void ApplicationCore::raise_window_event(WindowCore& win, WindowEvent& ev) {
  // Only the close request is told to the page here; focus_changed tells the page itself after the
  // handlers have run.
  if (ev.kind == WindowEventKind::CloseRequested) win.tell_page("tidlo://close-requested", nullptr);
  for (auto& h : win.handlers) h(*this, win, ev);
  for (auto& h : window_handlers_) h(*this, win, ev);
}

std::string ApplicationCore::run_setup() { return setup_ ? setup_(*this) : std::string(); }

void ApplicationCore::second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  if (second_) second_(*this, args, cwd);
}

void ApplicationCore::menu_chosen(std::string_view item_id) {
  if (menu_) menu_(*this, item_id);
}

}  // namespace framework
