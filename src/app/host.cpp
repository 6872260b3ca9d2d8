/*
 * Carries out the commands by forwarding them to free functions over the application's folders, to
 * a window or to the event loop. Results are returned within the dispatch, except for the pack
 * install, which runs on its own thread and answers through the deferred call. Free functions that
 * share a method's name are called with app::, since the method would otherwise hide them.
 */
#include "host.h"

#include <chrono>
#include <thread>

#include "app/auth_cache.h"
#include "app/cat_pack.h"
#include "app/daily_logs.h"
#include "app/dispatch_call.h"
#include "app/pack_fetch.h"
#include "app/pet_menu.h"
#include "app/shell.h"
#include "app/tray_menu.h"
#include "app/window_state.h"
#include "framework/application.h"

namespace app {

namespace {

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number; it becomes 0 instead.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// Fixed when the program is compiled, not probed at run time. A platform outside the three listed,
// such as macOS on x86_64, answers "unknown".
std::string build_update_target() {
#if defined(__APPLE__) && defined(__aarch64__)
  return "darwin-aarch64";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unknown";
#endif
}

// One installer serves all downloads, so its busy lock covers them all. It is shared so that a
// running install thread keeps it alive even if this host goes first.
AppCommandHost::AppCommandHost(framework::Application& app)
    : app_(app), installer_(std::make_shared<PackInstaller>(app.paths().app_data, http_fetch())) {}

// The answer comes first; the loop ends once the current call has returned.
void AppCommandHost::quit_app() { app_.exit(0); }

std::string AppCommandHost::read_logs() { return app::read_logs(app_.paths().app_log); }

std::optional<CursorPos> AppCommandHost::cursor_pos() {
  auto p = app_.cursor_position();
  if (!p) return std::nullopt;
  auto x = round_to_i32(p->first), y = round_to_i32(p->second);
  // A NaN in either coordinate voids the whole position rather than giving half of one.
  if (!x || !y) return std::nullopt;
  return CursorPos{*x, *y};
}

std::optional<std::string> AppCommandHost::export_logs() {
  // The time becomes part of the file name, so two exports within the same millisecond write the
  // same file.
  return app::export_logs(app_.paths().app_log, app_.paths().downloads, now_ms());
}

std::string AppCommandHost::updater_target() { return build_update_target(); }

bool AppCommandHost::set_float_glass(bool enabled) {
  framework::Window* f = app_.window("float");
  if (!f) return false;
  // Expanding installs nothing; collapsing removes a glass layer if one is there.
  if (!enabled) f->remove_glass(kGlassTag);
  return true;
}

bool AppCommandHost::set_tray_todos(const std::vector<TrayTodo>& todos) { return app::set_tray_todos(app_, todos); }

void AppCommandHost::save_float_ball(std::int32_t x, std::int32_t y) {
  app::save_float_ball(app_.paths().app_data, x, y);
}

std::optional<BallPosition> AppCommandHost::load_float_ball() { return app::load_float_ball(app_.paths().app_data); }

bool AppCommandHost::save_auth_cache(const AuthCache& cache) {
  return app::save_auth_cache(app_.paths().app_data, cache);
}

std::optional<AuthCache> AppCommandHost::load_auth_cache() { return app::load_auth_cache(app_.paths().app_data); }

bool AppCommandHost::append_log_lines(std::string date, std::vector<std::string> lines) {
  return app::append_log_lines(app_.paths().app_log, date, lines);
}

std::optional<std::string> AppCommandHost::cat_pack_base() { return app::cat_pack_base(app_.paths().app_data); }

FileRead AppCommandHost::read_cat_file(const std::string& rel) {
  return app::read_cat_file(app_.paths().app_data, rel);
}

// The install runs on its own thread so that the main loop keeps serving; its progress and its
// answer hop back to the main loop.
void AppCommandHost::download_cat_pack(PackRequest request, const DeferredCall& call) {
  // The thread is detached and outlives this call, so it owns the request and a copy of the
  // deferred call. The application is held by reference and must outlive the thread.
  std::thread([installer = installer_, &app = app_, request = std::move(request), call] {
    InstallResult result = installer->install(request, [&app](const PackProgress& progress) {
      // Encoded here on the install thread, because the installer goes on changing the counts
      // behind this reference while the event waits in the loop.
      app.dispatch([&app, payload = encode(progress)] { app.emit_ordered("cat-pack-progress", payload); });
    });
    // The text serves both outcomes: the installed folder's path on success, the reason on a
    // refusal.
    app.dispatch([call, reply = CommandReply{result.ok, AnswerJson(result.text)}] { call.answer(reply); });
  }).detach();
}

bool AppCommandHost::show_cat_menu() { return app::show_cat_menu(app_); }

void AppCommandHost::cat_open_settings() { app::cat_open_settings(app_); }

void AppCommandHost::cat_hide_window() { app::cat_hide_window(app_); }

}  // namespace app
