// Native menus as the app describes them: the tray's menu and a window's popup menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

class Application;

struct MenuItem {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string id;    // handed to the menu handler when the item is chosen
  std::string text;  // shown as it is
  bool enabled = true;
  std::vector<MenuItem> children;  // a submenu's items
  bool operator==(const MenuItem&) const = default;

  static MenuItem action(std::string id, std::string text, bool enabled = true) {
    return {Kind::Action, std::move(id), std::move(text), enabled, {}};
  }
  static MenuItem separator() { return {Kind::Separator, {}, {}, true, {}}; }
  static MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    return {Kind::Submenu, {}, std::move(text), true, std::move(children)};
  }
};

struct MenuModel {
  std::vector<MenuItem> items;
  bool operator==(const MenuModel&) const = default;
};

// Receives the id of every item chosen in any native menu of the program, on the main thread.
using MenuHandler = std::function<void(Application&, std::string_view item_id)>;

}  // namespace framework
