// Fake windows and application for tests of the framework's neutral half and of the app's
// handlers: every platform call is recorded as one line.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/application_core.h"

namespace fake {

using framework::Monitor;
using framework::Point;
using framework::Size;
using framework::WindowConfig;
using nlohmann::json;

using Log = std::vector<std::string>;

// Writes to the same log as its window, so a test sees the calls on both in the order they were
// made. The log is held by reference and has to outlive the view.
class FakeWebView final : public framework::WebView {
 public:
  FakeWebView(std::string label, Log& log) : label_(std::move(label)), log_(log) {}
  void show() override { log_.push_back(label_ + " webview show"); }
  void hide() override { log_.push_back(label_ + " webview hide"); }
  Size size() const override { return {10, 20}; }
  void show_inspector() override { log_.push_back(label_ + " inspector"); }

 private:
  std::string label_;
  Log& log_;
};

// Records every platform call, one line each: "<label> <what> [<arguments>]".
class FakeWindow final : public framework::WindowCore {
 public:
  // The nonce is built from the label, `nonce-main` for a window called "main", so a test can
  // predict it.
  FakeWindow(framework::ApplicationCore& app, const WindowConfig& cfg, Log& log)
      : WindowCore(app, cfg, "nonce-" + std::string(cfg.label)),
        log_(log),
        view_(std::string(cfg.label), log),
        resizable_(cfg.resizable) {}

  bool own_document = true;
  // Returned by `status` as it is. Calls such as `show` or `minimize` are logged but do not change
  // it, so a test that needs a certain state sets it here.
  framework::WindowStatus state;
  int scale = 1;
  bool popup_shows = true;      // what popup_menu answers
  framework::MenuModel popped;  // the menu popped up last

  framework::WebView& webview() override { return view_; }
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void maximize() override { record("maximize"); }
  void unmaximize() override { record("unmaximize"); }
  void focus() override { record("focus"); }
  void focus_for_page() override { record("focus_for_page"); }
  void start_dragging() override { record("start_dragging"); }
  framework::WindowStatus status() const override { return state; }
  std::string title() const override { return title_; }
  void set_title(std::string_view title) override {
    // Stored before it is logged, so `title` gives the new text from then on.
    title_ = title;
    record("set_title " + title_);
  }
  bool decorated() const override { return false; }
  bool resizable() const override { return resizable_; }
  // Leaves no line in the log; a test checks the effect through `resizable`.
  void set_resizable(bool on) override { resizable_ = on; }
  bool always_on_top() const override { return false; }
  // Logged but not stored, so `always_on_top` goes on answering false.
  void set_always_on_top(bool on) override { record(on ? "on_top" : "not_on_top"); }
  void set_shadow(bool) override {}
  bool set_visible_on_all_workspaces(bool) override { return true; }
  bool add_glass(int) override { return true; }
  bool remove_glass(int) override { return true; }
  // The cast drops the fraction, so a width of 300.9 is logged as 300. `set_position` does the
  // same, towards zero, so -0.5 is logged as 0.
  void set_size(double width, double height) override {
    record("set_size " + std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height)));
  }
  void set_position(double x, double y) override {
    record("set_position " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  }
  int scale_factor() const override { return scale; }
  Point position() const override { return {0, 0}; }
  // Grows with `scale`: 300 by 200 at 1, 600 by 400 at 2. It does not follow `set_size`, which is
  // just logged.
  Size size() const override { return {300 * scale, 200 * scale}; }
  std::optional<Monitor> monitor() const override { return std::nullopt; }
  // The menu is kept even when `popup_shows` makes the call answer false, so a test can look into
  // it in both cases.
  bool popup_menu(const framework::MenuModel& menu) override {
    popped = menu;
    record("popup_menu");
    return popup_shows;
  }

  bool has_own_document() const override { return own_document; }
  // Logs the payload as compact JSON with its members sorted by name, as plain `json` stores them.
  // A line expected in a test has to be written in that order.
  void deliver(std::string_view event, const json& payload) override {
    record("deliver " + std::string(event) + " " + payload.dump());
  }
  // Here the members keep the order in which they were added, so the same payload may be logged
  // differently than through `deliver`.
  void deliver_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    record("deliver " + std::string(event) + " " + payload.dump());
  }

 private:
  void record(const std::string& what) { log_.push_back(std::string(label()) + " " + what); }

  Log& log_;
  FakeWebView view_;
  bool resizable_;
  std::string title_;
};

class FakeApp final : public framework::ApplicationCore {
 public:
  // Creates one fake window per configured one, in the same order and all on one log, so `win`
  // works as soon as the application exists. The windows get a reference to it while its
  // constructor still runs; the base part is complete by then.
  FakeApp(const framework::AppConfig& config, Log& log) : ApplicationCore(config, {}, {}), log_(log) {
    for (const WindowConfig& cfg : config.windows) add_window(std::make_unique<FakeWindow>(*this, cfg, log));
  }

  // The label has to belong to an existing window, because the result of `find` is dereferenced
  // unchecked. The cast relies on the windows being the `FakeWindow` objects added in the
  // constructor.
  FakeWindow& win(std::string_view label) { return static_cast<FakeWindow&>(*find(label)); }

  int run() override { return 0; }
  std::vector<Monitor> monitors() override { return {Monitor{0, 0, 1920, 1080, 1, true}}; }
  std::optional<std::pair<double, double>> cursor_position() override { return std::nullopt; }
  // Runs the function at once on the calling thread instead of queueing it, so its effects are in
  // the log when the call returns. Code that expects to finish its own work first sees a different
  // order here.
  void dispatch(std::function<void()> fn) override { fn(); }
  void exit(int code) override { log_.push_back("exit " + std::to_string(code)); }
  bool notifications_available() override { return true; }
  std::string show_notification(const framework::Notification& n) override {
    log_.push_back("notify " + n.title + "|" + n.body);
    return {};
  }
  // Logs the address and opens nothing, so tests can run without a desktop.
  std::string open_uri(const std::string& uri) override {
    log_.push_back("open " + uri);
    return {};
  }
  std::string reveal_item(const std::string& path) override {
    log_.push_back("reveal " + path);
    return {};
  }

 protected:
  // There is no fake tray, so code that asks for one gets null.
  std::unique_ptr<framework::Tray> make_tray(framework::TrayOptions) override { return nullptr; }

 private:
  Log& log_;
};

}  // namespace fake
