// The program's own commands: finding one by name, reading its arguments, running it and answering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cat_pack.h"
#include "app/records.h"

namespace framework {
struct Invocation;
}

namespace app {

class DeferredCall;

// The command bodies. Each reports failure in its result, never by throwing.
class CommandHost {
 public:
  virtual ~CommandHost() = default;

  virtual void quit_app() = 0;
  virtual std::string read_logs() = 0;
  virtual std::optional<CursorPos> cursor_pos() = 0;
  virtual std::optional<std::string> export_logs() = 0;
  virtual std::string updater_target() = 0;
  virtual bool set_float_glass(bool enabled) = 0;
  virtual bool set_tray_todos(const std::vector<TrayTodo>& todos) = 0;
  virtual void save_float_ball(std::int32_t x, std::int32_t y) = 0;
  virtual std::optional<BallPosition> load_float_ball() = 0;
  virtual bool save_auth_cache(const AuthCache& cache) = 0;
  virtual std::optional<AuthCache> load_auth_cache() = 0;
  virtual bool append_log_lines(std::string date, std::vector<std::string> lines) = 0;
  virtual std::optional<std::string> cat_pack_base() = 0;
  virtual FileRead read_cat_file(const std::string& rel) = 0;
  // Answers `call` itself when the install ends, from whichever thread.
  virtual void download_cat_pack(PackRequest request, const DeferredCall& call) = 0;
  virtual bool show_cat_menu() = 0;
  virtual void cat_open_settings() = 0;
  virtual void cat_hide_window() = 0;
};

// Runs the command the call names and answers it through the call's responder. Returns false,
// touching nothing, when the name is not one of the program's commands.
bool dispatch_command(CommandHost& host, framework::Invocation& call);

// A pointer coordinate as `cursor_pos` answers it: the nearest integer, halves away from zero,
// clamped to the 32-bit range. None for NaN.
std::optional<std::int32_t> round_to_i32(double v);

}  // namespace app
