// Plain data the application hands to the framework: identity, windows, asset scope.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "acl.h"

namespace framework {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view url;
  double width = 800;
  double height = 600;
  // 0 means no constraint.
  double min_width = 0;
  double min_height = 0;
  double max_width = 0;
  double max_height = 0;
  bool center = false;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool visible = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool create = true;
  // false: the window never takes the keyboard focus, not even when it is shown
  bool focusable = true;
  // true: pointer input goes through the window to whatever lies below it
  bool click_through = false;
  bool all_workspaces = false;
};

struct Identity {
  std::string_view identifier;  // names the app's folders
  std::string_view product_name;
  std::string_view version;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // straight alpha, rows from the top
};

// Globs over the pack folders, with $APPDATA, $APPLOCALDATA and $RESOURCE replaced at start.
struct AssetScope {
  std::span<const std::string_view> allow;
};

// The updater's settings: where it asks for releases and the key their bundles are signed with.
struct UpdaterConfig {
  std::span<const std::string_view> endpoints;
  std::string_view pubkey;           // Base64 of the minisign public-key file
  bool allow_loopback_http = false;  // builds with test hooks only
};

struct AppConfig {
  Identity identity;
  Icon default_window_icon;
  std::span<const WindowConfig> windows;
  AssetScope asset_scope;
  const Grant* grant = nullptr;
  std::string_view notification_settings_url;  // allowed, but has no counterpart here
  UpdaterConfig updater;
};

}  // namespace framework
