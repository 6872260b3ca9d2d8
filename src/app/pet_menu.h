// The pet's native menu: its items, what a choice does, and the commands that stand beside it.
#pragma once

#include <string_view>

#include "framework/menu.h"

namespace framework {
class Application;
}

namespace app {

inline constexpr std::string_view kClipItemPrefix = "cat-clip-";

// The pet's actions, with the clips below 更多动作.
framework::MenuModel build_cat_menu();

// Acts on the pet menu's ids; every other id (the tray's among them) is left alone.
void on_pet_menu_event(framework::Application& app, std::string_view item_id);

// Tells every page's pet engine what the user chose.
void emit_cat_menu_action(framework::Application& app, std::string_view payload);

// The `show_cat_menu` command: the menu over the floating window at the pointer; false when that
// window is missing or the menu could not be shown.
bool show_cat_menu(framework::Application& app);

// The `cat_open_settings` command: main shown with its settings view open.
void cat_open_settings(framework::Application& app);

// The `cat_hide_window` command: the floating window hidden, when there is one.
void cat_hide_window(framework::Application& app);

}  // namespace app
