// The command bodies of the running program: local files, windows and the event loop.
#pragma once

#include <memory>

#include "app/dispatcher.h"
#include "app/pack_install.h"

namespace framework {
class Application;
}

namespace app {

class AppCommandHost final : public CommandHost {
 public:
  explicit AppCommandHost(framework::Application& app);

  void quit_app() override;
  std::string read_logs() override;
  std::optional<CursorPos> cursor_pos() override;
  std::optional<std::string> export_logs() override;
  std::string updater_target() override;
  bool set_float_glass(bool enabled) override;
  bool set_tray_todos(const std::vector<TrayTodo>& todos) override;
  void save_float_ball(std::int32_t x, std::int32_t y) override;
  std::optional<BallPosition> load_float_ball() override;
  bool save_auth_cache(const AuthCache& cache) override;
  std::optional<AuthCache> load_auth_cache() override;
  bool append_log_lines(std::string date, std::vector<std::string> lines) override;
  std::optional<std::string> cat_pack_base() override;
  FileRead read_cat_file(const std::string& rel) override;
  void download_cat_pack(PackRequest request, const DeferredCall& call) override;
  bool show_cat_menu() override;
  void cat_open_settings() override;
  void cat_hide_window() override;

 private:
  framework::Application& app_;
  std::shared_ptr<PackInstaller> installer_;
};

// The platform the update server is asked for: the running build's.
std::string build_update_target();

}  // namespace app
