// The program's real grant, checked as a whole: every operation of every module, from every window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_config.h"
#include "framework/acl.h"

namespace {

// Each module's operations, and the ones the eight windows are granted. "*" grants them all.
struct Module {
  const char* name;
  const char* commands;
  const char* granted;
};

const Module kModules[] = {
    {"app",
     "app_hide app_show bundle_type default_window_icon exit fetch_data_store_identifiers fetch_profile_identifiers "
     "identifier name register_listener remove_data_store remove_listener remove_profile set_app_theme "
     "set_dock_visibility supports_multiple_windows framework_version version",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows framework_version "
     "version"},
    {"autostart", "disable enable is_enabled", "*"},
    {"event", "emit emit_to listen unlisten", "*"},
    {"image", "from_bytes from_path new rgba size", "*"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text",
     "*"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending is_permission_granted "
     "list_channels notify permission_state register_action_types register_listener remove_active remove_listener "
     "request_permission show",
     "*"},
    {"opener", "open_path open_url reveal_item_in_dir", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory resolve_external_bin", "*"},
    {"process", "exit restart", "restart"},
    {"resources", "close", "*"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated set_icon_with_as_template set_menu "
     "set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click set_temp_dir_path set_title "
     "set_tooltip set_visible show_menu",
     "*"},
    {"updater", "check download download_and_install install", "*"},
    {"webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools print "
     "reparent set_webview_auto_resize set_webview_background_color set_webview_focus set_webview_position "
     "set_webview_size set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "get_all_webviews internal_toggle_devtools webview_hide webview_position webview_show webview_size"},
    {"window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy get_all_windows "
     "hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "maximize minimize monitor_from_point outer_position outer_size primary_monitor request_user_attention "
     "scale_factor scene_identifier set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen "
     "set_fullscreen_on_monitor set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
     "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow "
     "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title toggle_maximize "
     "unmaximize unminimize",
     // The default set, then what the windows need beyond it.
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen is_minimized "
     "is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable is_closable is_visible "
     "is_enabled title current_monitor primary_monitor monitor_from_point available_monitors cursor_position theme "
     "is_always_on_top activity_name scene_identifier internal_toggle_maximize "
     "close hide show minimize unminimize toggle_maximize set_always_on_top set_focus set_position set_resizable "
     "set_shadow set_size set_title start_dragging"},
};

const char* const kWindows[] = {"main", "float", "datepop", "editpop", "quickpop", "qel1", "qel2", "qel3"};

std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Every operation of the table ("module|command") and whether the windows are granted it.
std::map<std::string, bool> expected_table() {
  std::map<std::string, bool> table;
  for (const Module& m : kModules) {
    auto commands = words(m.commands);
    auto granted = std::string(m.granted) == "*" ? commands : words(m.granted);
    for (const auto& c : commands) table[std::string(m.name) + "|" + c] = false;
    for (const auto& c : granted) {
      std::string op = std::string(m.name) + "|" + c;
      EXPECT_TRUE(table.contains(op)) << op << " is granted but not an operation of its module";
      table[op] = true;
    }
  }
  return table;
}

std::string refusal(const std::string& op) { return "Command plugin:" + op + " not allowed by ACL"; }

TEST(Grant, TheTableIsTheOneTheWindowsAreBuiltFor) {
  auto table = expected_table();
  EXPECT_EQ(table.size(), 18u + 3 + 4 + 5 + 22 + 17 + 3 + 9 + 2 + 1 + 16 + 4 + 18 + 79);
  EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.second; }), 140);
}

class GrantForWindow : public testing::TestWithParam<const char*> {};

TEST_P(GrantForWindow, AllowsExactlyTheGrantedOperations) {
  const std::string label = GetParam();
  for (const auto& [op, granted] : expected_table()) {
    std::string answer = framework::check_operation(config::grant(), label, "plugin:" + op);
    EXPECT_EQ(answer, granted ? "" : refusal(op)) << label << " " << op;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, GrantForWindow, testing::ValuesIn(kWindows),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Grant, HoldsNoOperationBeyondTheTable) {
  auto table = expected_table();
  std::set<std::string> granted;
  for (const auto& [op, allowed] : table)
    if (allowed) granted.insert(op);
  std::set<std::string> actual(config::grant().operations.begin(), config::grant().operations.end());
  EXPECT_EQ(actual, granted);
}

TEST(Grant, OtherWindowsAndNearMissesAreRefused) {
  for (const char* label : {"", "Main", "main ", "qel4", "qel", "settings", "*", "main2"}) {
    for (const char* op : {"window|show", "event|emit", "process|restart"})
      EXPECT_EQ(framework::check_operation(config::grant(), label, std::string("plugin:") + op), refusal(op))
          << "'" << label << "' " << op;
  }
  for (const char* name : {"window|show", "plugin:window|show ", "plugin:Window|show", "plugin:window|", "plugin:"})
    EXPECT_EQ(framework::check_operation(config::grant(), "main", name),
              "Command " + std::string(name) + " not allowed by ACL")
        << name;
}

TEST(Grant, OpenerScopeAllowsTheUsualSchemesAndTheNotificationSettings) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a", true},
      {"http://example.org/", true},
      {"mailto:a@example.org", true},
      {"tel:+4912345", true},
      {"x-apple.systempreferences:com.apple.Notifications-Settings", true},
      {"x-apple.systempreferences:com.apple.preference.security", false},
      {"x-apple.systempreferences:com.apple.Notifications-Settings2", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::url_allowed(config::grant(), c.url), c.allowed) << c.url;
}

}  // namespace
