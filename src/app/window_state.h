// The window-state file: whether `main` was shown last and where the float ball sits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/records.h"

namespace app {

inline constexpr std::string_view kWindowStateFileName = "window-state.json";

// Strict reading of the file's text; none for anything but a well-formed state.
std::optional<WindowState> parse_window_state(std::string_view text);

// The compact text stored in the file, e.g. {"main_visible":true,"float_ball":[12,34]}.
std::string serialize_window_state(const WindowState& state);

// The state stored in `dir`, or none (empty `dir`, no file, unreadable or invalid).
std::optional<WindowState> load_window_state(const std::filesystem::path& dir);

// Read-modify-write of the file in `dir`, serialised across threads. Both keep the other field;
// with no valid state stored, save_main_visible writes no position and save_float_ball writes
// main_visible true. True when the file was written.
bool save_main_visible(const std::filesystem::path& dir, bool visible);
bool save_float_ball(const std::filesystem::path& dir, std::int32_t x, std::int32_t y);

std::optional<BallPosition> load_float_ball(const std::filesystem::path& dir);

}  // namespace app
