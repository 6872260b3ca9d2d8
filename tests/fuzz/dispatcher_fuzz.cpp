// Command calls built from arbitrary bytes: the dispatcher must answer each handled call exactly
// once, leave every other call unanswered, and never crash.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/arguments.h"
#include "app/dispatch_call.h"
#include "app/dispatcher.h"
#include "framework/application.h"

namespace {

using nlohmann::json;

// The first input byte modulo the table size picks the name: with 19 entries, byte 19 wraps round
// to "quit_app" and byte 20 to "read_logs". Adding, removing or moving an entry therefore changes
// which command a saved input reaches.
constexpr std::string_view kNames[] = {
    "quit_app",
    "read_logs",
    "cursor_pos",
    "export_logs",
    "updater_target",
    "set_float_glass",
    "save_float_ball",
    "load_float_ball",
    "save_auth_cache",
    "load_auth_cache",
    "append_log_lines",
    "Quit_app",
    "quit_app ",
    "set_tray_todos",
    "download_cat_pack",
    "show_cat_menu",
    "cat_open_settings",
    "cat_hide_window",
    "",
};

// Answers with constants or values derived from the arguments, and touches nothing outside the
// process. Only the ball position and the auth cache are remembered, and each input gets its own
// host, so no state passes from one input to the next.
class QuietHost final : public app::CommandHost {
 public:
  void quit_app() override {}
  std::string read_logs() override { return {}; }
  std::optional<app::CursorPos> cursor_pos() override { return app::CursorPos{1, -1}; }
  std::optional<std::string> export_logs() override { return std::nullopt; }
  std::string updater_target() override { return "linux-x86_64"; }
  bool set_float_glass(bool enabled) override { return enabled; }
  bool set_tray_todos(const std::vector<app::TrayTodo>& todos) override { return todos.size() < 11; }
  void save_float_ball(std::int32_t x, std::int32_t y) override { ball_ = app::BallPosition{x, y}; }
  std::optional<app::BallPosition> load_float_ball() override { return ball_; }
  bool save_auth_cache(const app::AuthCache& cache) override {
    cache_ = cache;
    return true;
  }
  std::optional<app::AuthCache> load_auth_cache() override { return cache_; }
  bool append_log_lines(std::string, std::vector<std::string> lines) override { return lines.empty(); }
  std::optional<std::string> cat_pack_base() override { return std::nullopt; }
  // Answers before returning, because the answers are counted as soon as dispatch_command returns.
  void download_cat_pack(app::PackRequest, const app::DeferredCall& call) override { call.answer({false, "busy"}); }
  app::FileRead read_cat_file(const std::string& rel) override { return {rel.empty(), {}, "pack missing"}; }
  bool show_cat_menu() override { return false; }
  void cat_open_settings() override {}
  void cat_hide_window() override {}

 private:
  std::optional<app::BallPosition> ball_;
  std::optional<app::AuthCache> cache_;
};

class CountingResponder final : public framework::Responder {
 public:
  void resolve(const nlohmann::ordered_json& value) override { take(value); }
  void reject(const nlohmann::ordered_json& value) override {
    // A refusal has to be a JSON string; any other kind ends the run as a crash.
    if (!value.is_string()) std::abort();
    take(value);
  }
  int answers() const { return answers_.load(); }

 private:
  // Counts resolve and reject alike. The strict dump throws on a string that is not valid UTF-8,
  // so an answer that could not be sent as text does not pass unnoticed.
  void take(const json& value) {
    ++answers_;
    // The framework sends the answer as text.
    (void)value.dump(-1, ' ', false, json::error_handler_t::strict);
  }
  std::atomic<int> answers_{0};
};

// Every reader over one key, each from a fresh reader, as later commands and deferred calls use them.
void read_every_type(const app::DeferredCall& call, const std::string& key) {
  (void)call.arguments().string(key);
  (void)call.arguments().boolean(key);
  (void)call.arguments().int32(key);
  (void)call.arguments().strings(key);
  (void)call.arguments().read(key, app::as_tray_todos);
  (void)call.arguments().read(key, app::as_pack_files);
  (void)call.arguments().number(key);
  (void)call.arguments().optional_string(key);
  (void)call.arguments().object(key).string(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no byte to choose a command, and size - 1 would wrap round.
  if (size == 0) return 0;
  constexpr std::size_t kCount = sizeof(kNames) / sizeof(kNames[0]);
  const std::string name(kNames[data[0] % kCount]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // With exceptions off, malformed text yields a discarded value, which is then sent as a bytes
  // payload.
  json payload = json::parse(text, nullptr, false);
  auto responder = std::make_shared<CountingResponder>();
  framework::Invocation call;
  call.label = "main";
  call.name = name;
  call.responder = responder;
  if (payload.is_discarded())
    call.bytes_payload = true;
  else
    call.args = &payload;

  QuietHost host;
  bool handled = app::dispatch_command(host, call);
  // A handled call needs exactly one answer and an unhandled one exactly none.
  if (responder->answers() != (handled ? 1 : 0)) std::abort();

  app::DeferredCall later(call);
  // The json type keeps its keys sorted, so {"b":1,"a":2} gives "a".
  std::string key = payload.is_object() && !payload.empty() ? payload.begin().key() : "v";
  read_every_type(later, key);
  return 0;
}
