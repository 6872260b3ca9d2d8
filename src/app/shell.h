// The desktop application's assembly, setup and the routines that bring windows back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"

namespace framework {
class Application;
class Window;
struct WindowEvent;
}  // namespace framework

namespace app {

inline constexpr int kGlassTag = 91376254;

// Assembles and runs the application; returns the process exit status.
int run_app(std::vector<std::string> args);

std::string setup_app(framework::Application& app);
void show_main_window(framework::Application& app);
// Every native menu's choice: the tray's and the pet's.
void on_native_menu_event(framework::Application& app, std::string_view item_id);
void hide_window_on_close(framework::Application& app, framework::Window& w, framework::WindowEvent& ev);
void on_main_window_event(framework::Application& app, framework::Window& w, framework::WindowEvent& ev);
void on_second_instance(framework::Application& app, const std::vector<std::string>& args, const std::string& cwd);

// Whether setup shows main: always, except at a start at login unless main was visible last time.
bool show_main_at_start(const std::vector<std::string>& args, const std::optional<WindowState>& stored);

// True when some argument is exactly `flag`.
bool has_arg(const std::vector<std::string>& args, std::string_view flag);

}  // namespace app
