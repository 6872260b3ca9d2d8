/*
 * Builds and drives the web view of one window. Creation prepares a content manager with the
 * message handler and the start scripts, makes the view around it, then connects the signals that
 * report page changes and process loss to the application and the window. Messages from the page
 * go to the application with the window they came from; events go back as calls to a function in
 * the page. Navigation is decided here too: a permitted address loads in the view, and some links
 * are passed to the system instead. Creation must come before the other methods, which use the
 * view unchecked.
 */
#include "webview.gtk.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app.gtk.h"
#include "bridge_script.h"
#include "gobject.gtk.h"
#include "navigation.h"
#include "process.h"
#include "window.gtk.h"

namespace framework::gtk {

namespace {

// One template serves both the sorted and the insertion-ordered JSON types. Invalid UTF-8 is
// replaced instead of throwing, so a stray byte in a payload cannot stop an event from being
// delivered.
template <class J>
std::string dump(const J& v) {
  return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Scripts and style sheets apply to the app's own pages only.
std::string own_pages() { return std::string(kPageOrigin) + "/*"; }

}  // namespace

// Returning TRUE tells WebKit that the decision was made here, FALSE leaves it to the default
// handling.
gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  // Must come before the cast below: a response decision is a different type, while the two
  // remaining kinds are both navigation decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  // Applies only to navigation within the view. A request for a new window is never granted, not
  // even for an address that may be loaded here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_navigate(u)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links leave the app through the system handler; a new-window link only on a plain primary click.
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // Alt, Super or Meta held down disqualifies the click; Ctrl and Shift are not in the mask and
  // make no difference.
  guint mods = webkit_navigation_action_get_modifiers(action);
  bool plain_primary = webkit_navigation_action_get_mouse_button(action) == 1 &&
                       (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) == 0;
  // Needs a real link click, so a script that changes the location cannot open something outside
  // the app.
  if (link && opens_in_system(u) && (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || plain_primary))
    static_cast<GtkWebView*>(self)->app_.open_uri(uri);
  // Reached whether or not the link was handed to the system, so the current page stays in place.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The handler and scripts are attached to the content manager before the view exists, so they are
// ready for the first document it loads.
void GtkWebView::create(WebKitWebContext* ctx, WebKitWebView* related, bool automation) {
  ucm_ = webkit_user_content_manager_new();
  std::string handler(kBridgeHandler);
  std::string signal = "script-message-with-reply-received::" + handler;
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // part after the double colon limits the signal to this handler's name.
  g_signal_connect(ucm_, signal.c_str(),
                   callback([](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) -> gboolean {
                     auto* v = static_cast<GtkWebView*>(self);
                     v->app_.handle_message(v->win_, value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, handler.c_str(), nullptr);

  // Kept in a named variable because the list below only points into its characters; the list ends
  // with a null entry.
  std::string own = own_pages();
  const char* allow[] = {own.c_str(), nullptr};
  std::string test_server_base;
#ifdef TIDLO_TEST_HOOKS
  if (const char* base = g_getenv("TIDLO_TEST_SERVER_BASE")) test_server_base = base;
#endif
  std::string script = bridge_script(win_.label(), win_.nonce(), test_server_base);
  // Injection at document start puts the bridge in place before the page's own scripts run; frames
  // inside the page do not get it.
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm_, us);
  // The manager keeps its own reference, so the one from creation is dropped.
  webkit_user_script_unref(us);

#ifdef TIDLO_TEST_HOOKS
  const char* trace = g_getenv("TIDLO_TRACE_FIRST_FRAME");
  if (trace && std::string_view(trace) == "1") {
    g_signal_connect(ucm_, "script-message-received::tidloTrace",
                     callback([](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
                       // "<stage> <wall-clock ms>", stamped by the page itself.
                       JSCValue* v = webkit_javascript_result_get_js_value(r);
                       if (!jsc_value_is_string(v)) return;
                       GCharPtr text{jsc_value_to_string(v)};
                       std::string_view t = text.get();
                       // The text comes from the page and goes into a single line of the log, so
                       // long texts and line breaks are dropped.
                       if (t.size() > 64 || t.find_first_of("\r\n") != std::string_view::npos) return;
                       std::string label(static_cast<GtkWebView*>(self)->win_.label());
                       std::fprintf(stderr, "tidlo-trace frame %s %s (%lld ms after start)\n", label.c_str(),
                                    text.get(), ms_since_process_start());
                       std::fflush(stderr);
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(ucm_, "tidloTrace");
    WebKitUserScript* ts = webkit_user_script_new(first_frame_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm_, ts);
    webkit_user_script_unref(ts);
  }
#endif

  // Views after the first share its web process.
  // Related views also take the automation flag from the first view.
  if (related)
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm_, nullptr));
  else
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm_,
                                         "is-controlled-by-automation", automation, nullptr));
  g_object_unref(ucm_);  // the view holds it

  WebKitSettings* s = webkit_web_view_get_settings(view_);
  // Stops scripts from opening windows on their own, without a user's action.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
#ifdef TIDLO_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(s, TRUE);
  const char* console = g_getenv("TIDLO_CONSOLE");
  if (console && std::string_view(console) == "1") webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
#else
  webkit_settings_set_enable_developer_extras(s, FALSE);
#endif

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebView::on_decide_policy), this);
  // Answering null refuses the new view, so the app's windows are never made by a page through
  // this route.
  g_signal_connect(view_, "create",
                   callback([](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // At commit the new document replaces the old one, so listeners registered by the old page are
  // forgotten before the application hears of the change.
  g_signal_connect(view_, "load-changed", callback([](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     if (e != WEBKIT_LOAD_COMMITTED) return;
                     auto* v = static_cast<GtkWebView*>(self);
                     v->win_.forget_listeners();
                     v->app_.view_committed(v->win_);
                   }),
                   this);
  // Covers every reason for the process ending, as the reason itself is not passed on.
  g_signal_connect(view_, "web-process-terminated",
                   callback([](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* v = static_cast<GtkWebView*>(self);
                     v->app_.web_process_ended(v->win_);
                   }),
                   this);
  g_signal_connect(view_, "close", callback([](WebKitWebView*, gpointer self) {
                     // Only automation closes a view: its session is over.
                     auto* v = static_cast<GtkWebView*>(self);
                     if (v->app_.automation()) v->app_.exit(0);
                   }),
                   this);
}

// Kept apart from creation, so loading starts only after the signals are connected.
void GtkWebView::load() {
  std::string uri = page_url(win_.config().url);
  webkit_web_view_load_uri(view_, uri.c_str());
}

// The address is null before anything has been loaded, which counts as not having an own document.
bool GtkWebView::has_own_document() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_own_origin(uri);
}

void GtkWebView::show() { gtk_widget_show(GTK_WIDGET(view_)); }
void GtkWebView::hide() { gtk_widget_hide(GTK_WIDGET(view_)); }

// GTK allocates in logical pixels, the result is in device pixels: an 800 by 600 view at scale 2
// gives 1600 by 1200.
Size GtkWebView::size() const {
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  int s = win_.scale_factor();
  return {a.width * s, a.height * s};
}

// Does nothing in builds without the test hooks, where the developer extras are switched off as
// well.
void GtkWebView::show_inspector() {
#ifdef TIDLO_TEST_HOOKS
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
#endif
}

void GtkWebView::clear_background() {
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

// Can be called again whenever compositing may have changed. The stored sheet doubles as the
// record of the current state: set means the opaque background is applied, null means it is not.
void GtkWebView::apply_backdrop() {
  if (!win_.config().transparent) return;
  // A transparent window shows the desktop only through a compositor; without one its clear
  // pixels come out black, under pages drawn for a light backdrop. The page's own background is
  // the place for it: a view whose background colour turns from opaque to clear while it runs
  // keeps painting opaque.
  bool opaque = !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(win_.gtk_window())));
  // Equal means the page already matches the screen, so a repeated call neither adds a second
  // sheet nor removes one that is absent.
  if (opaque == static_cast<bool>(backdrop_sheet_)) return;
  if (opaque) {
    std::string own = own_pages();
    const char* allow[] = {own.c_str(), nullptr};
    // Our reference is kept besides the manager's, because removing the sheet later needs the same
    // object.
    backdrop_sheet_.reset(webkit_user_style_sheet_new("html { background-color: #f2f4f8 !important; }",
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr));
    webkit_user_content_manager_add_style_sheet(ucm_, backdrop_sheet_.get());
  } else {
    // Removed from the manager first, as the reset gives up our reference to the sheet.
    webkit_user_content_manager_remove_style_sheet(ucm_, backdrop_sheet_.get());
    backdrop_sheet_.reset();
  }
}

void GtkWebView::deliver(std::string_view event, const nlohmann::json& payload) { deliver_text(event, dump(payload)); }

// For payloads whose keys must reach the page in the order they were inserted; the plain JSON type
// sorts them.
void GtkWebView::deliver_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  deliver_text(event, dump(payload));
}

// Name and payload travel as arguments of the call rather than as part of the script's text, so
// quotes or line breaks in them need no escaping. The payload arrives as JSON text in `p`.
void GtkWebView::deliver_text(std::string_view event, const std::string& p) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  // Copied because a string view need not end in a null byte, which the call below relies on.
  std::string e(event);
  g_variant_builder_add(&b, "{sv}", "e", g_variant_new_string(e.c_str()));
  g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(p.c_str()));
  // The guard makes this a quiet no-op in a document without the bridge. No callback is given, so
  // the caller learns nothing about whether the event arrived.
  webkit_web_view_call_async_javascript_function(view_, "window.__TIDLO_DELIVER__ && window.__TIDLO_DELIVER__(e, p);",
                                                 -1, g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace framework::gtk
