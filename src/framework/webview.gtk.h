// GTK backend: the web view of one window, its bridge handler, scripts and navigation policy.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "application.h"

namespace framework::gtk {

class GtkApp;
class GtkWin;

class GtkWebView final : public WebView {
 public:
  GtkWebView(GtkApp& app, GtkWin& win) : app_(app), win_(win) {}

  void show() override;
  void hide() override;
  Size size() const override;
  void show_inspector() override;

  // Makes the view; views after the first are related to it and share its web process.
  void create(WebKitWebContext* ctx, WebKitWebView* related, bool automation);
  WebKitWebView* widget() const { return view_; }
  void load();
  bool has_own_document() const;
  void deliver(std::string_view event, const nlohmann::json& payload);
  void deliver_ordered(std::string_view event, const nlohmann::ordered_json& payload);
  // A clear page background, for transparent windows.
  void clear_background();
  // Where no compositor runs, the page gets an opaque light background; where one does, none.
  void apply_backdrop();

 private:
  void deliver_text(std::string_view event, const std::string& payload_text);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  GtkApp& app_;
  GtkWin& win_;
  WebKitWebView* view_ = nullptr;  // owned by the window it is packed into
  WebKitUserContentManager* ucm_ = nullptr;
  struct StyleSheetUnref {
    void operator()(WebKitUserStyleSheet* s) const { webkit_user_style_sheet_unref(s); }
  };
  std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref> backdrop_sheet_;
};

}  // namespace framework::gtk
