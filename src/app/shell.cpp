#include "shell.h"

#include <algorithm>
#include <cstdio>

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

void show_main_window(framework::Application& app) {
  framework::Window* w = app.window("main");
  if (!w) return;
  w->show();
  w->unminimize();
  w->focus();
}

void hide_window_on_close(framework::Application&, framework::Window& w, framework::WindowEvent& ev) {
  if (ev.kind != framework::WindowEventKind::CloseRequested) return;
  w.hide();
  ev.prevent_close = true;
}

void on_main_window_event(framework::Application&, framework::Window&, framework::WindowEvent&) {}

void on_second_instance(framework::Application& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

std::string setup_app(framework::Application& app) {
  if (!has_arg(app.args(), kAutostart)) show_main_window(app);
  framework::Window* main = app.window("main");
  if (!main) return "the window main is missing";
  app.on_window_event("main", on_main_window_event);
  main->add_glass(kGlassTag);
  if (framework::Window* f = app.window("float")) f->set_visible_on_all_workspaces(true);
  return {};
}

int run_app(std::vector<std::string> args) {
  framework::Options options;
  options.automation = has_arg(args, kAutomation);
  options.args = std::move(args);
  framework::CreateResult created = framework::create_application(config::app_config(), std::move(options));
  if (created.handed_over) return 0;
  if (!created.app) {
    std::fprintf(stderr, "tidlo-app: %s\n", created.error.c_str());
    return 1;
  }
  framework::Application& app = *created.app;
  app.on_second_instance(on_second_instance);
  app.on_window_event(hide_window_on_close);
  app.on_setup(setup_app);
  return app.run();
}

}  // namespace app
