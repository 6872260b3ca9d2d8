// The compiled-in application configuration.
#pragma once

#include <string_view>

#include "framework/config.h"

namespace config {

inline constexpr std::string_view kIdentifier = "cn.velqo.tidloapp";
inline constexpr std::string_view kProductName = "tidlo-app";
inline constexpr std::string_view kVersion = TIDLO_VERSION;
inline constexpr std::string_view kServerBase = TIDLO_SERVER_BASE;
inline constexpr std::string_view kNotificationSettingsUrl =
    "x-apple.systempreferences:com.apple.Notifications-Settings";

const framework::AppConfig& app_config();
const framework::Grant& grant();

}  // namespace config
