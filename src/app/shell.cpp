/*
 * Assembles the application: run_app creates it, registers the handlers and enters its loop, and
 * setup_app clears leftovers, decides whether main appears and creates the tray. A request to
 * close a window is turned into hiding it, and for main it is also recorded, which is what a later
 * start at login reads back. Choices from both native menus arrive at one handler that offers each
 * id to the tray and then to the pet.
 */
#include "shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/daily_logs.h"
#include "app/dispatcher.h"
#include "app/host.h"
#include "app/pet_menu.h"
#include "app/stale_temporaries.h"
#include "app/tray_menu.h"
#include "app/window_state.h"
#include "app_config.h"
#include "framework/application.h"

namespace app {

namespace {

constexpr std::string_view kAutostart = "--autostart";
constexpr std::string_view kAutomation = "--automation";

}  // namespace

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == flag; });
}

void on_native_menu_event(framework::Application& app, std::string_view item_id) {
  // The tray's ids and the pet menu's never overlap: each handler ignores the other's.
  on_tray_menu_event(app, item_id);
  on_pet_menu_event(app, item_id);
}

void hide_window_on_close(framework::Application&, framework::Window& w, framework::WindowEvent& ev) {
  if (ev.kind != framework::WindowEventKind::CloseRequested) return;
  w.hide();
  // Stops the close itself, so the window stays available for a later lookup and show.
  ev.prevent_close = true;
}

// Only records that main is no longer visible; the hiding is left to hide_window_on_close, which
// run_app registers without a window name. The save's result is ignored, so a failed write does
// not hold up the close.
void on_main_window_event(framework::Application& app, framework::Window&, framework::WindowEvent& ev) {
  if (ev.kind == framework::WindowEventKind::CloseRequested) save_main_visible(app.paths().app_data, false);
}

void on_second_instance(framework::Application& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

bool show_main_at_start(const std::vector<std::string>& args, const std::optional<WindowState>& stored) {
  // Without --autostart the answer is true whatever is stored. With it, a missing or unreadable
  // state counts as hidden.
  if (!has_arg(args, kAutostart)) return true;
  return stored && stored->main_visible;
}

// Returns an error text, or an empty string on success. The tray comes last, so its own result
// becomes the result of setup.
std::string setup_app(framework::Application& app) {
  // Before anything is written: no replacement of this process is under way yet.
  remove_stale_app_temporaries(app.paths());
  auto now = std::chrono::system_clock::now().time_since_epoch();
  prune_logs(app.paths().app_log, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  // Only a start at login looks at the stored state; nothing is written while main stays hidden.
  bool autostart = has_arg(app.args(), kAutostart);
  if (show_main_at_start(app.args(), autostart ? load_window_state(app.paths().app_data) : std::nullopt))
    show_main_window(app);
  framework::Window* main = app.window("main");
  if (!main) return "the window main is missing";
  app.on_window_event("main", on_main_window_event);
  main->add_glass(kGlassTag);
  if (framework::Window* f = app.window("float")) f->set_visible_on_all_workspaces(true);
  return create_app_tray(app);
}

int run_app(std::vector<std::string> args) {
  framework::Options options;
  // Read before the next line moves the arguments away.
  options.automation = has_arg(args, kAutomation);
  options.args = std::move(args);
  framework::CreateResult created = framework::create_application(config::app_config(), std::move(options));
  // Tested before the missing application below, so a start that was handed over ends with status
  // 0 and not as a failure.
  if (created.handed_over) return 0;
  if (!created.app) {
    std::fprintf(stderr, "tidlo-app: %s\n", created.error.c_str());
    return 1;
  }
  framework::Application& app = *created.app;
  // Shared with the command handler's closure, which keeps the host alive for as long as the
  // handler exists.
  auto host = std::make_shared<AppCommandHost>(app);
  app.on_command(
      [host](framework::Application&, framework::Invocation& call) { return dispatch_command(*host, call); });
  app.on_second_instance(on_second_instance);
  app.on_menu(on_native_menu_event);
  app.on_window_event(hide_window_on_close);
  app.on_setup(setup_app);
  return app.run();
}

}  // namespace app
