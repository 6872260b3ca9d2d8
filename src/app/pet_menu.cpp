/*
 * Builds the pet's menu and turns a chosen item id into either a window action or a
 * "cat-menu-action" event. A clip's name travels inside its item id behind kClipItemPrefix, and
 * the handler cuts the prefix off again, so the clip table is read only while building.
 * show_cat_menu just pops the menu up over the floating window; the choice comes back separately
 * through on_pet_menu_event.
 */
#include "app/pet_menu.h"

#include <string>

#include <nlohmann/json.hpp>

#include "app/shell.h"
#include "framework/application.h"

namespace app {

namespace {

struct Clip {
  std::string_view name;
  std::string_view text;
};

// The name goes unchanged into the item id and the event payload, so renaming one changes what the
// pages receive: body_tea gives the id cat-clip-body_tea and the payload petclip:body_tea. The
// text is only the label.
constexpr Clip kClips[] = {
    {"body_smile", "眯眼笑"},    {"body_lookback", "回头看"},  {"body_back", "背影"},     {"body_hum", "哼歌"},
    {"body_earflick", "抖右耳"}, {"body_earflickL", "抖左耳"}, {"body_tilt", "歪头"},     {"body_yawn", "打哈欠"},
    {"body_meowc", "闭眼喵"},    {"body_peek", "探头偷看"},    {"body_wind", "吹风"},     {"body_qelv", "甩尾巴"},
    {"body_qelvin", "收尾"},     {"body_tea", "喝茶"},         {"surprise_body", "受惊"}, {"eat", "吃饭"},
    {"fly", "飞一圈"},           {"eat_end", "舔嘴"},          {"turn", "转身"},          {"turnud", "抬头低头"},
};

void show_float(framework::Application& app) {
  if (framework::Window* f = app.window("float")) f->show();
}

}  // namespace

framework::MenuModel build_cat_menu() {
  using framework::MenuItem;
  std::vector<MenuItem> clips;
  for (const Clip& c : kClips)
    clips.push_back(MenuItem::action(std::string(kClipItemPrefix) + std::string(c.name), std::string(c.text)));
  framework::MenuModel menu;
  menu.items = {
      MenuItem::action("cat-expand", "展开面板"),
      MenuItem::separator(),
      MenuItem::action("cat-sleep", "睡一会"),
      MenuItem::action("cat-wake", "叫醒"),
      MenuItem::separator(),
      MenuItem::submenu("更多动作", std::move(clips)),
      MenuItem::separator(),
      MenuItem::action("cat-settings", "设置\u2026"),
      MenuItem::action("cat-hide", "隐藏猫"),
  };
  return menu;
}

void emit_cat_menu_action(framework::Application& app, std::string_view payload) {
  app.emit("cat-menu-action", std::string(payload));
}

void on_pet_menu_event(framework::Application& app, std::string_view item_id) {
  if (item_id.starts_with(kClipItemPrefix)) {
    emit_cat_menu_action(app, "petclip:" + std::string(item_id.substr(kClipItemPrefix.size())));
  } else if (item_id == "cat-sleep") {
    emit_cat_menu_action(app, "sleep");
  } else if (item_id == "cat-wake") {
    emit_cat_menu_action(app, "wake");
  } else if (item_id == "cat-expand") {
    // Shown before the event goes out. A missing floating window skips only the showing; the event
    // is still sent.
    show_float(app);
    emit_cat_menu_action(app, "expand");
  } else if (item_id == "cat-hide") {
    cat_hide_window(app);
  } else if (item_id == "cat-settings") {
    cat_open_settings(app);
  }
}

bool show_cat_menu(framework::Application& app) {
  framework::MenuModel menu = build_cat_menu();
  framework::Window* f = app.window("float");
  // The menu pops up from this window, so without it the command ends here.
  if (!f) return false;
  f->focus();
  return f->popup_menu(menu);
}

void cat_open_settings(framework::Application& app) {
  show_main_window(app);
  app.emit("tidlo-open-settings", nullptr);
}

void cat_hide_window(framework::Application& app) {
  if (framework::Window* f = app.window("float")) f->hide();
}

}  // namespace app
