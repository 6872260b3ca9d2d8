// The compiled-in application configuration.
#pragma once

#include <string_view>

#include "framework/config.h"

namespace config {

inline constexpr std::string_view kIdentifier = "cn.velqo.tidloapp";
inline constexpr std::string_view kProductName = "tidlo-app";
inline constexpr std::string_view kVersion = TIDLO_VERSION;
inline constexpr std::string_view kServerBase = TIDLO_SERVER_BASE;
// Appended to the server's base address: where the updater asks for the newest release.
inline constexpr std::string_view kUpdaterPath =
    "/vintra/tidlo/updater/latest?platform={{target}}&cv={{current_version}}";
inline constexpr std::string_view kUpdaterPubkey = TIDLO_UPDATER_PUBKEY;
inline constexpr std::string_view kNotificationSettingsUrl =
    "x-apple.systempreferences:com.apple.Notifications-Settings";

const framework::AppConfig& app_config();
const framework::Grant& grant();

}  // namespace config
