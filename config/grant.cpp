/*
 * Holds the permission tables as compile-time arrays and hands them out as one framework::Grant.
 * Operations are written as "area|operation" and grouped by area; beside them stand the window
 * labels and the URL patterns for the opener. There is one operation table and one window table,
 * so the tables cannot express a different set of operations for a single window. The Grant is
 * built on the first call of grant(), and app_config() stores its address.
 */
#include <array>
#include <string_view>

#include "app_config.h"
#include "framework/acl.h"

namespace config {

namespace {

// One capability for all eight windows, resolved to operations.
constexpr std::array<std::string_view, 140> kOperations = {
    // app
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|framework_version",
    "app|version",
    // autostart
    "autostart|disable",
    "autostart|enable",
    "autostart|is_enabled",
    // event
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    // image
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|rgba",
    "image|size",
    // menu
    "menu|append",
    "menu|create_default",
    "menu|get",
    "menu|insert",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|items",
    "menu|new",
    "menu|popup",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|text",
    // notification
    "notification|batch",
    "notification|cancel",
    "notification|check_permissions",
    "notification|create_channel",
    "notification|delete_channel",
    "notification|get_active",
    "notification|get_pending",
    "notification|is_permission_granted",
    "notification|list_channels",
    "notification|notify",
    "notification|permission_state",
    "notification|register_action_types",
    "notification|register_listener",
    "notification|remove_active",
    "notification|remove_listener",
    "notification|request_permission",
    "notification|show",
    // opener
    "opener|open_url",
    "opener|reveal_item_in_dir",
    // path
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_directory",
    "path|resolve_external_bin",
    // process
    "process|restart",
    // resources
    "resources|close",
    // tray
    "tray|get_by_id",
    "tray|new",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_icon_templated",
    "tray|set_icon_with_as_template",
    "tray|set_menu",
    "tray|set_native_icon",
    "tray|set_show_menu_on_left_click",
    "tray|set_show_menu_on_right_click",
    "tray|set_temp_dir_path",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    "tray|show_menu",
    // updater
    "updater|check",
    "updater|download",
    "updater|download_and_install",
    "updater|install",
    // webview
    "webview|get_all_webviews",
    "webview|internal_toggle_devtools",
    "webview|webview_hide",
    "webview|webview_position",
    "webview|webview_show",
    "webview|webview_size",
    // window: the default set
    "window|get_all_windows",
    "window|scale_factor",
    "window|inner_position",
    "window|outer_position",
    "window|inner_size",
    "window|outer_size",
    "window|is_fullscreen",
    "window|is_minimized",
    "window|is_maximized",
    "window|is_focused",
    "window|is_decorated",
    "window|is_resizable",
    "window|is_maximizable",
    "window|is_minimizable",
    "window|is_closable",
    "window|is_visible",
    "window|is_enabled",
    "window|title",
    "window|current_monitor",
    "window|primary_monitor",
    "window|monitor_from_point",
    "window|available_monitors",
    "window|cursor_position",
    "window|theme",
    "window|is_always_on_top",
    "window|activity_name",
    "window|scene_identifier",
    "window|internal_toggle_maximize",
    // window: granted beyond the default set
    "window|close",
    "window|hide",
    "window|show",
    "window|minimize",
    "window|unminimize",
    "window|toggle_maximize",
    "window|set_always_on_top",
    "window|set_focus",
    "window|set_position",
    "window|set_resizable",
    "window|set_shadow",
    "window|set_size",
    "window|set_title",
    "window|start_dragging",
};

// These labels repeat the ones given to the windows in app_config.cpp, and nothing ties the two
// lists together at compile time. A window added or renamed there has to be changed here by hand.
// The size is written out too: a ninth label without raising the 8 does not compile, while
// removing a label without lowering it leaves an empty view at the end. The same holds for the
// other two tables and their sizes.
constexpr std::array<std::string_view, 8> kWindows = {"main",     "float", "datepop", "editpop",
                                                      "quickpop", "qel1",  "qel2",    "qel3"};

// The first four entries end in a wildcard, while the last is one complete URL. It uses the same
// constant that app_config() passes as notification_settings_url, so the configured address and
// the permitted one cannot drift apart.
constexpr std::array<std::string_view, 5> kOpenerUrls = {
    "mailto:*", "tel:*", "http://*", "https://*", kNotificationSettingsUrl,
};

}  // namespace

// The static gives the Grant a fixed address for the rest of the run, which the pointer kept in
// the AppConfig relies on. The three tables are passed by position, so their order must follow the
// order of Grant's members.
const framework::Grant& grant() {
  static const framework::Grant g{kOperations, kWindows, kOpenerUrls};
  return g;
}

}  // namespace config
