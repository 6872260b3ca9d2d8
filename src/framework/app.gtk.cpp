/*
 * Starts the GTK application and decides when each window's page is loaded. create_application
 * settles the instance lock, the random source and the environment before it opens the display,
 * then moves the lock and the former environment values into GtkApp. run makes the loop and the
 * windows, then runs the setup from an idle callback. Two paths load pages, and both put the first
 * window ahead: start_step at the start, and web_process_ended with recover_views and
 * view_committed after a web process is lost. Both depend on the front of windows_ being the
 * window whose view the others are related to.
 */
#include "app.gtk.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "asset_scope.h"
#include "bridge_script.h"
#include "embedded.h"
#include "gobject.gtk.h"
#include "process.h"
#include "renderer_env.h"
#include "schemes.gtk.h"

namespace framework {
namespace gtk {

namespace {
constexpr double kMemoryPollSeconds = 300;
}  // namespace

GtkApp::GtkApp(const AppConfig& config, Options options, Paths paths, InstanceLock lock,
               std::vector<EnvChange> user_env)
    : ApplicationCore(config, std::move(options), std::move(paths)),
      lock_(std::move(lock)),
      user_env_(std::move(user_env)) {}

// The timer and the screen signal both carry a bare pointer to this object, so they are removed
// before it goes. An id of zero means there is nothing to remove.
GtkApp::~GtkApp() {
  if (recovery_timer_) g_source_remove(recovery_timer_);
  if (composited_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
  if (loop_) g_main_loop_unref(loop_);
}

GtkWin* GtkApp::find_gtk(std::string_view label) {
  for (GtkWin* w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

void GtkApp::dispatch(std::function<void()> fn) {
  // GLib passes a single pointer, so the function moves to the heap. The destroy callback frees it
  // both after the run and when the source is removed without running.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  // A quit before the loop runs would be lost, because g_main_loop_run marks the loop as running
  // again. The flag lets run skip the loop in that case.
  exit_requested_ = true;
  if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

void GtkApp::create_windows() {
  // Both folders are made before the data manager below is given a path inside them.
  ensure_private_dir(paths().app_data);
  ensure_private_dir(paths().web_data);
  std::string data = paths().web_data.string();
  std::string cache = (paths().web_data / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> dm(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // The web process measures its memory on its main thread, which every window shares: 40-60 ms
  // spent reading its memory map, every 30 s by default. Measured every few minutes instead, the
  // stall stays rare while an out-of-hand process is still caught.
  std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> memory(
      webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), kMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dm.get(),
                                             "memory-pressure-settings", memory.get(), nullptr));
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process's own part (web_extension.gtk.cpp), which the build puts beside the executable.
  if (std::optional<std::filesystem::path> exe = executable_path()) {
    std::filesystem::path extensions = exe->parent_path() / "web-extensions";
    if (std::filesystem::is_directory(extensions))
      webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
  }

  // The schemes go onto the context before the first view is made, so they are in place for its
  // first load.
  SchemeSettings schemes;
  ScopeVars vars{{"APPDATA", paths().app_data}, {"APPLOCALDATA", paths().app_data}};
  schemes.asset_roots = scope_roots(config().asset_scope.allow, vars);
  schemes.files = embedded_files();
  register_schemes(context_, std::move(schemes));

#ifdef TIDLO_TEST_HOOKS
  if (automation()) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     callback([](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* app = static_cast<GtkApp*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(app->config().identity.product_name).c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "will-close", callback([](WebKitAutomationSession*, gpointer self) {
                                          static_cast<GtkApp*>(self)->exit(0);
                                        }),
                                        self);
                       g_signal_connect(session, "create-web-view",
                                        callback([](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          // The session drives the windows that already exist.
                                          return static_cast<GtkApp*>(self)->find_gtk("main")->view().widget();
                                        }),
                                        self);
                     }),
                     this);
  }
#endif
  // A compositor can start or stop while the app runs, and each transparent window then needs its
  // backdrop decided again. The id is kept for the destructor.
  composited_handler_ =
      g_signal_connect(gdk_screen_get_default(), "composited-changed", callback([](GdkScreen*, gpointer self) {
                         for (GtkWin* w : static_cast<GtkApp*>(self)->windows_) w->view().apply_backdrop();
                       }),
                       this);
  bool controlled = false;
#ifdef TIDLO_TEST_HOOKS
  controlled = automation();
#endif
  for (const WindowConfig& cfg : config().windows) {
    if (!cfg.create) continue;
    // Read before the push below: load_first_window takes the window from the front of the list,
    // so it can run only once the window is in it.
    bool first = windows_.empty();
    auto w = std::make_unique<GtkWin>(*this, cfg);
    w->create(context_, first ? nullptr : windows_.front()->view().widget(), controlled);
    // The plain pointer is taken before add_window receives the ownership.
    windows_.push_back(w.get());
    add_window(std::move(w));
    // The first page loads at once: its web process starts while the other windows are made.
    if (first) load_first_window();
  }
  // This wait keeps the other windows from depending on the first page alone, which may fail to
  // load or never report a paint.
  g_timeout_add(
      StartOrder::kAfterStartMs,
      [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->start_step(StartOrder::Step::WaitOver);
        return G_SOURCE_REMOVE;
      },
      this);
}

// The other windows share the first one's web process; loaded before its first frame is drawn
// they only delay it. The page says when it has drawn content; a hidden window draws nothing.
void GtkApp::load_first_window() {
  GtkWin* first = windows_.front();
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(first->view().widget());
  // The handler and the script are in place before load is called at the end, so the first
  // document already carries the script and its message has a receiver.
  g_signal_connect(ucm, "script-message-received::tidloPainted",
                   callback([](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
                     static_cast<GtkApp*>(self)->start_step(StartOrder::Step::FirstPainted);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(ucm, "tidloPainted");
  // The list limits the script to the app's own pages; WebKit reads it up to the null entry.
  std::string own = std::string(kPageOrigin) + "/*";
  const char* allow[] = {own.c_str(), nullptr};
  WebKitUserScript* us = webkit_user_script_new(first_paint_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_signal_connect(first->view().widget(), "load-changed",
                   callback([](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     // The signal also reports the earlier stages of a load. It fires again when
                     // the view is reloaded after a crash, so start_order_ gets the step more than
                     // once.
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     auto* app = static_cast<GtkApp*>(self);
                     bool shown = gtk_widget_get_visible(GTK_WIDGET(app->windows_.front()->gtk_window()));
                     app->start_step(shown ? StartOrder::Step::FirstLoaded : StartOrder::Step::FirstLoadedHidden);
                   }),
                   this);
  first->view().load();
}

// The paint message, the finished load and both timers all end up here, and start_order_ turns
// each step into an action. WaitAfterLoad comes back as a WaitOver step once its timer has run.
void GtkApp::start_step(StartOrder::Step step) {
  switch (start_order_.on(step)) {
    case StartOrder::Action::None:
      return;
    case StartOrder::Action::WaitAfterLoad:
      g_timeout_add(
          StartOrder::kAfterLoadMs,
          [](gpointer self) -> gboolean {
            static_cast<GtkApp*>(self)->start_step(StartOrder::Step::WaitOver);
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    case StartOrder::Action::LoadOthers:
      // Starts at 1 because load_first_window has already loaded window 0. With one window or none
      // the loop does nothing.
      for (std::size_t i = 1; i < windows_.size(); ++i) windows_[i]->view().load();
      return;
  }
}

void GtkApp::web_process_ended(GtkWin& win) {
  bool first = &win == windows_.front();
  // The monotonic clock counts microseconds, so dividing by 1000 gives the guard milliseconds.
  // True from the guard means the view may be loaded again; false means it has reached the limit.
  if (win.crashes.crashed(g_get_monotonic_time() / 1000)) {
    // A view that ends twice before the timer fires is still queued once.
    if (std::find(reloads_.begin(), reloads_.end(), &win) == reloads_.end()) reloads_.push_back(&win);
  } else {
    std::fprintf(stderr,
                 "tidlo-app: the page of the window %s lost its web process %d times within %lld s; it is not "
                 "loaded again\n",
                 std::string(win.label()).c_str(), CrashLoopGuard::kLimit,
                 static_cast<long long>(CrashLoopGuard::kWindowMs / 1000));
    std::erase(reloads_, &win);
    // Without the first view the others come back on their own.
    if (first) awaiting_first_ = false;
  }
  // One timer serves the whole group: views that end while it is pending just join reloads_.
  if (reloads_.empty() || recovery_timer_) return;
  // Every view of the shared process ends at once; gather them, then bring them back together.
  recovery_timer_ = g_timeout_add(
      1000,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        // Cleared first because the source goes away on return. A stale id would keep
        // web_process_ended from starting another timer.
        app->recovery_timer_ = 0;
        app->recover_views();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Recovery takes two calls when the first view is among the lost ones. The timer's call loads that
// view and returns; its commit reaches view_committed, which calls again for the rest.
void GtkApp::recover_views() {
  // The others are related to the first view; loaded while its process is gone, each would
  // start a process of its own, so the first view goes first and the others follow its commit.
  GtkWin* first = windows_.front();
  if (std::find(reloads_.begin(), reloads_.end(), first) != reloads_.end()) {
    std::erase(reloads_, first);
    awaiting_first_ = true;
    first->view().load();
    return;
  }
  // The timer can fire again while the first view is still loading; the queued views then stay in
  // reloads_ until its commit.
  if (awaiting_first_) return;
  // The queue is emptied before the loads, so a view that is lost again later joins a fresh list.
  // The clear is there because a moved-from vector has no promised content.
  std::vector<GtkWin*> others = std::move(reloads_);
  reloads_.clear();
  for (GtkWin* w : others) w->view().load();
}

void GtkApp::view_committed(GtkWin& win) {
  if (!awaiting_first_ || &win != windows_.front()) return;
  // Cleared before the call, or recover_views would stop at its own check and the others would
  // stay unloaded.
  awaiting_first_ = false;
  recover_views();
}

int GtkApp::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  create_windows();
  watch_second_instances();
  // As an idle callback the setup runs once the loop is turning, after the windows and the
  // second-instance watch exist. An error text ends the app with code 1.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        std::string err = app->run_setup();
        if (!err.empty()) {
          std::fprintf(stderr, "Failed to setup app: %s\n", err.c_str());
          app->exit(1);
        }
        return G_SOURCE_REMOVE;
      },
      this);
  if (!exit_requested_) g_main_loop_run(loop_);
  return exit_code_;
}

}  // namespace gtk

namespace {

// A GPU shows itself as a DRM render node; without one all GL is the software rasteriser.
bool has_render_device() {
  std::error_code ec;
  // With the error code a missing folder gives an empty range instead of an exception, so the
  // answer is false. An entry named `renderD128` counts, one named `card0` does not.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

// Early returns carry either handed_over or an error; `app` is filled only when all the steps have
// passed.
CreateResult create_application(const AppConfig& config, Options options) {
  CreateResult result;
#ifndef TIDLO_TEST_HOOKS
  options.automation = false;
#endif
  Paths paths = resolve_paths(config.identity.identifier);
  if (paths.app_data.empty()) {
    result.error = "cannot resolve the home folder";
    return result;
  }
  InstanceLock lock = InstanceLock::acquire(paths.runtime);
  if (lock.state() == InstanceLock::State::Secondary) {
    Handover h{options.args, {}};
    // If no folder comes back, cwd stays empty and the hand-over is still tried.
    if (GCharPtr cwd{g_get_current_dir()}) h.cwd = cwd.get();
    if (hand_over(paths.runtime, h, 5000)) {
      result.handed_over = true;
    } else {
      result.error = "another instance is running but does not answer";
    }
    return result;
  }
  if (lock.state() == InstanceLock::State::Failed) {
    result.error = lock.error();
    return result;
  }
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    result.error = "cannot initialise the random source";
    return result;
  }
  std::string prg(config.identity.product_name);
  g_set_prgname(prg.c_str());
  g_set_application_name(prg.c_str());
  // Before the engine or any other thread reads the environment.
  auto env = [](std::string_view name) -> std::optional<std::string> {
    const char* v = g_getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::vector<EnvChange> changes = renderer_env(config.windows, env, has_render_device());
  // Must be read before the loop below writes the changes; afterwards the user's own values would
  // be gone. GtkApp keeps them for the programs it launches.
  std::vector<EnvChange> user_env = previous_env(changes, env);
  for (const EnvChange& c : changes) {
    // A change without a value means the variable is to be removed.
    if (c.value)
      g_setenv(c.name.c_str(), c.value->c_str(), TRUE);
    else
      g_unsetenv(c.name.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    result.error = "cannot open the display";
    return result;
  }
  gtk::set_default_window_icon(config.default_window_icon);
  // The lock moves into the application and is therefore held for as long as the application
  // lives.
  result.app =
      std::make_unique<gtk::GtkApp>(config, std::move(options), std::move(paths), std::move(lock), std::move(user_env));
  return result;
}

}  // namespace framework
