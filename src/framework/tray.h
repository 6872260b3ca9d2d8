// The program's icon in the desktop's status area and its menu, as the app sees them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "menu.h"

namespace framework {

class Application;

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

using TrayIconHandler = std::function<void(Application&, const TrayIconEvent&)>;

struct TrayOptions {
  std::string id;
  std::string tooltip;
  Icon icon;       // RGBA; its pixels are copied when the tray is made
  MenuModel menu;  // its choices go to the application's menu handler
  bool menu_on_left_click = false;
  TrayIconHandler on_icon;
};

// The icon handler runs on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::string_view id() const = 0;
  // Replaces the whole menu; false when it cannot be set, and the previous one stays.
  virtual bool set_menu(const MenuModel& menu) = 0;
};

}  // namespace framework
