// The tray's handlers and command: the parts of the tray that act on the running program.
#include <nlohmann/json.hpp>

#include "app/shell.h"
#include "app/tray_menu.h"
#include "framework/application.h"

namespace app {

namespace {

// One record for the whole process, shared by every push of to-dos. It starts with an empty list,
// which matches the menu create_app_tray builds.
TraySignature& tray_signature() {
  static TraySignature signature;
  return signature;
}

// Index of the first monitor marked primary. With none, the popover can open only on a monitor
// that contains the click.
std::optional<std::size_t> primary_index(const std::vector<framework::Monitor>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return i;
  return std::nullopt;
}

void toggle_float(framework::Application& app) {
  framework::Window* f = app.window("float");
  if (!f) return;
  if (f->is_visible()) {
    f->hide();
    return;
  }
  f->show();
  f->focus();
}

void open_popover(framework::Application& app, double click_x, double click_y) {
  framework::Window* pop = app.window("quickpop");
  if (!pop) return;
  // The index and the list go together: primary_index is worked out on the same snapshot that
  // place_popover then indexes.
  std::vector<framework::Monitor> monitors = app.monitors();
  auto place = place_popover(monitors, primary_index(monitors), click_x, click_y);
  if (!place) return;
  // Size and position are set while the popover may still be hidden, so it appears in its place
  // instead of moving there after it shows.
  pop->set_size(kPopoverWidth, kPopoverHeight);
  pop->set_position(place->x, place->y);
  pop->show();
  pop->focus();
}

}  // namespace

// An id that matches no branch does nothing. parse_todo_item_id refuses whatever lacks the to-do
// prefix, so the pet menu's ids fall through here.
void on_tray_menu_event(framework::Application& app, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "float") {
    toggle_float(app);
  } else if (item_id == "sync") {
    app.emit("tray-sync", nullptr);
  } else if (item_id == "quit") {
    app.exit(0);
  } else if (auto id = parse_todo_item_id(item_id)) {
    app.emit("tray-todo-click", *id);
  }
}

void on_tray_icon_event(framework::Application& app, const framework::TrayIconEvent& event) {
  using Kind = framework::TrayIconEvent::Kind;
  // Acts on the release only; reacting to the press as well would open the popover twice for one
  // click.
  if (event.kind == Kind::Click && event.button == framework::MouseButton::Left &&
      event.state == framework::ButtonState::Up) {
    open_popover(app, event.x, event.y);
  } else if (event.kind == Kind::DoubleClick) {
    // The clicks that make up a double click may already have opened the popover, so it is hidden
    // before main comes up.
    if (framework::Window* pop = app.window("quickpop")) pop->hide();
    show_main_window(app);
  }
}

bool set_tray_todos(framework::Application& app, const std::vector<TrayTodo>& todos) {
  // The tray is looked up only when the list differs from the shown one. A missing tray or a
  // failed set_menu gives false and leaves the record as it was.
  return tray_signature().apply(todos, [&] {
    framework::Tray* tray = app.tray(kTrayId);
    return tray && tray->set_menu(build_tray_menu(todos));
  });
}

std::string create_app_tray(framework::Application& app) {
  const framework::Icon& icon = app.config().default_window_icon;
  if (icon.rgba.empty()) return "the configuration has no default window icon";
  framework::TrayOptions options;
  options.id = std::string(kTrayId);
  options.tooltip = std::string(kTrayTooltip);
  options.icon = icon;
  options.menu = build_tray_menu({});
  // The left click belongs to the popover opened by on_tray_icon_event.
  options.menu_on_left_click = false;
  options.on_icon = on_tray_icon_event;
  std::string error;
  // An empty string would read as success to the caller, so a failure without a text gets one
  // here.
  if (!app.create_tray(std::move(options), error)) return error.empty() ? "the tray icon cannot be created" : error;
  return {};
}

}  // namespace app
