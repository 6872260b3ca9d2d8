/*
 * Builds the program's single AppConfig from compile-time tables: the window list, the asset
 * patterns and the updater settings. Small helpers fill one WindowConfig per window, and the
 * companion windows start from the popover settings. The object is assembled on the first call of
 * app_config, which also makes grant() and updater_endpoints() build their statics; later calls
 * return the same object.
 */
#include "app_config.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace config {

extern const std::uint8_t kDefaultIcon32[4096];

namespace {

using framework::WindowConfig;

constexpr WindowConfig popover(std::string_view label, std::string_view title, double w, double h, bool shadow) {
  WindowConfig c;
  c.label = label;
  c.title = title;
  c.url = "index.html";
  c.width = w;
  c.height = h;
  c.resizable = false;
  c.transparent = true;
  c.decorations = false;
  c.visible = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.shadow = shadow;
  return c;
}

// A Qelu's window sits over whatever the user types into: it must neither take the focus nor the
// clicks from there.
constexpr WindowConfig companion(std::string_view label) {
  // Inherits the popover's hidden, transparent, undecorated and always-on-top settings, so a
  // change in popover also reaches the three companions.
  WindowConfig c = popover(label, "Qelu", 140, 110, false);
  c.focusable = false;
  c.click_through = true;
  c.all_workspaces = true;
  return c;
}

constexpr WindowConfig main_window() {
  WindowConfig c;
  c.label = "main";
  c.title = "tidlo 备忘";
  c.url = "index.html";
  c.width = 980;
  c.height = 700;
  c.min_width = 760;
  c.min_height = 540;
  c.center = true;
  c.transparent = true;
  c.decorations = false;
  c.visible = false;
  return c;
}

constexpr WindowConfig float_window() {
  WindowConfig c;
  c.label = "float";
  c.title = "tidlo 清单";
  c.url = "index.html";
  c.width = 300;
  c.height = 560;
  // The opening size of 300 by 560 has to stay within these limits: width 60 to 420, height 60 to
  // 820.
  c.min_width = 60;
  c.min_height = 60;
  c.max_width = 420;
  c.max_height = 820;
  c.transparent = true;
  c.decorations = false;
  c.visible = false;
  c.skip_taskbar = true;
  return c;
}

constexpr std::array kWindows = {
    main_window(),
    float_window(),
    popover("datepop", "tidlo 日期", 324, 500, false),
    popover("editpop", "tidlo 编辑", 324, 520, true),
    popover("quickpop", "tidlo 面板", 340, 480, true),
    companion("qel1"),
    companion("qel2"),
    companion("qel3"),
};

constexpr std::array<std::string_view, 8> kAssetScope = {
    "$APPDATA/cat-pack/**",
    "$APPLOCALDATA/cat-pack/**",
    "$RESOURCE/resources/cat-pack/**",
    "$RESOURCE/cat-pack/**",
    "$APPDATA/cat-pack/**/*",
    "$APPLOCALDATA/cat-pack/**/*",
    "$RESOURCE/resources/cat-pack/**/*",
    "$RESOURCE/cat-pack/**/*",
};

// The server's base address; builds with test hooks may point it at a local test server.
std::string server_base() {
#ifdef TIDLO_TEST_HOOKS
  // A variable that is set but empty counts as unset, so the compiled-in address is used then.
  if (const char* base = std::getenv("TIDLO_TEST_SERVER_BASE"); base && *base) return base;
#endif
  return std::string(kServerBase);
}

std::span<const std::string_view> updater_endpoints() {
  // Joined once, on the first call, so a later change of the environment has no effect.
  static const std::string endpoint = server_base() + std::string(kUpdaterPath);
  // Holds a view into `endpoint`, so it must be declared after it, and both must be static for the
  // returned span to stay valid.
  static const std::array<std::string_view, 1> endpoints = {endpoint};
  return endpoints;
}

// True just in the builds where server_base can be redirected by the environment.
constexpr bool kLoopbackHttp =
#ifdef TIDLO_TEST_HOOKS
    true;
#else
    false;
#endif

}  // namespace

const framework::AppConfig& app_config() {
  static const framework::AppConfig cfg{
      .identity = {kIdentifier, kProductName, kVersion},
      .default_window_icon = {32, 32, std::span<const std::uint8_t>(kDefaultIcon32)},
      .windows = kWindows,
      .asset_scope = {kAssetScope},
      .grant = &grant(),
      .notification_settings_url = kNotificationSettingsUrl,
      .updater = {updater_endpoints(), kUpdaterPubkey, kLoopbackHttp},
  };
  return cfg;
}

}  // namespace config
