// The program's icon in the desktop's status area and its menu, as the app sees them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"

namespace framework {

class Application;

struct MenuItem {
  enum class Kind { Action, Separator };
  Kind kind = Kind::Action;
  std::string id;    // handed to the menu handler when the item is clicked
  std::string text;  // shown as it is
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;

  static MenuItem action(std::string id, std::string text, bool enabled = true) {
    return {Kind::Action, std::move(id), std::move(text), enabled};
  }
  static MenuItem separator() { return {Kind::Separator, {}, {}, true}; }
};

struct MenuModel {
  std::vector<MenuItem> items;
  bool operator==(const MenuModel&) const = default;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;  // clicks only
  // The pointer in physical pixels of the desktop.
  double x = 0;
  double y = 0;
};

using TrayMenuHandler = std::function<void(Application&, std::string_view item_id)>;
using TrayIconHandler = std::function<void(Application&, const TrayIconEvent&)>;

struct TrayOptions {
  std::string id;
  std::string tooltip;
  Icon icon;  // RGBA; its pixels are copied when the tray is made
  MenuModel menu;
  bool menu_on_left_click = false;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
};

// Handlers run on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::string_view id() const = 0;
  // Replaces the whole menu; false when it cannot be set, and the previous one stays.
  virtual bool set_menu(const MenuModel& menu) = 0;
};

}  // namespace framework
