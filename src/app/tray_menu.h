// The shell's tray: its menu, what its clicks do and where the tray popover opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "framework/monitor.h"
#include "framework/tray.h"

namespace framework {
class Application;
}

namespace app {

inline constexpr std::string_view kTrayId = "tidlo-tray";
inline constexpr std::string_view kTrayTooltip = "tidlo 备忘";
inline constexpr double kPopoverWidth = 340;
inline constexpr double kPopoverHeight = 480;

// The four fixed commands, then the to-dos below a separator when there are any.
framework::MenuModel build_tray_menu(const std::vector<TrayTodo>& todos);

// The to-do id of a "todo-<id>" item: an optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> parse_todo_item_id(std::string_view item_id);

// Where the tray popover goes, in logical points.
struct PopoverPlace {
  double x = 0;
  double y = 0;
  bool operator==(const PopoverPlace&) const = default;
};

// The popover beside a click at physical (click_x, click_y): on the monitor under the click,
// else on the primary one; none when there is neither.
std::optional<PopoverPlace> place_popover(const std::vector<framework::Monitor>& monitors,
                                          std::optional<std::size_t> primary, double click_x, double click_y);

// The list the tray menu shows, so an unchanged push leaves the menu alone. The lists themselves
// are compared, and a list counts as shown only once its menu was set.
class TraySignature {
 public:
  // Runs `rebuild` unless `todos` is what the menu shows; answers true when the menu shows it.
  bool apply(const std::vector<TrayTodo>& todos, const std::function<bool()>& rebuild);

 private:
  std::mutex mutex_;  // never held while the menu is rebuilt
  std::vector<TrayTodo> shown_;
};

void on_tray_menu_event(framework::Application& app, std::string_view item_id);
void on_tray_icon_event(framework::Application& app, const framework::TrayIconEvent& event);

// The `set_tray_todos` command: shows the to-dos in the tray menu; false when it cannot.
bool set_tray_todos(framework::Application& app, const std::vector<TrayTodo>& todos);

// Creates the tray icon with the menu for no to-dos. An error text only when it cannot be made.
std::string create_app_tray(framework::Application& app);

}  // namespace app
