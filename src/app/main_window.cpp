// Bringing the main window back: for the shell, the tray and the pet menu alike.
#include "app/shell.h"
#include "app/window_state.h"
#include "framework/application.h"

namespace app {

void show_main_window(framework::Application& app) {
  framework::Window* w = app.window("main");
  if (!w) return;
  w->show();
  w->unminimize();
  w->focus();
  save_main_visible(app.paths().app_data, true);
}

}  // namespace app
