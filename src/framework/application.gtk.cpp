/*
 * Runs the app's windows as WebKit views inside GTK windows and connects their pages to the
 * program. A page call arrives through the script handler made in create_view, passes the checks
 * in handle_message and is answered by a ReplyResponder, from whatever thread finishes the work.
 * Events go the other way through deliver, to pages that have listed them in `listened`. The
 * windows share the first view's web process, which is why loading and crash recovery both begin
 * with windows_.front(). create_application must come first: it initialises libsodium and GTK
 * before a window is made.
 */
#include "application.gtk.h"

#include <glib-unix.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "asset_scope.h"
#include "bridge_message.h"
#include "bridge_script.h"
#include "embedded.h"
#include "gobject.gtk.h"
#include "process.h"
#include "schemes.gtk.h"

// Last: the X headers define macros (None, Status) that the others use as names.
#include <gdk/gdkx.h>

namespace framework {
namespace gtk {

using nlohmann::json;

namespace {

using ordered_json = nlohmann::ordered_json;

template <class J>
std::string dump(const J& v) {
  // Writes compact text. Bytes that are not valid UTF-8 become replacement characters; the default
  // handler would throw instead.
  return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

// The thread owns the default context while it runs the loop. Before the loop starts this is false
// even on the main thread, and callers then go through dispatch, which runs the work later.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Gives 48 hex digits for 24 random bytes, and the buffer has 49 places for the closing zero.
// libsodium must be initialised by then, which create_application does before it makes the app.
std::string random_nonce() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool is_own_origin(std::string_view uri) {
  return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
         uri[kPageOrigin.size()] == '/';
}

std::string uri_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string s(uri.substr(0, colon));
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

bool is_system_scheme(std::string_view uri) {
  std::string s = uri_scheme(uri);
  // Other schemes, `file` included, are not handed to the desktop.
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

void open_with_system(const char* uri) {
  // The holder frees the error, if there is one. A failed launch is not reported to the caller.
  GErrorPtr err;
  GError* raw = nullptr;
  GObjectPtr<GdkAppLaunchContext> ctx(gdk_display_get_app_launch_context(gdk_display_get_default()));
  g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(ctx.get()), &raw);
  err.reset(raw);
}

// Carries one answer back to the page that made a call. Commands may keep it and answer later from
// another thread, so it holds its own references to the reply and the script context and moves the
// WebKit work to the main thread.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

  ~ReplyResponder() override {
    // The members are copied to locals because the dispatched function may run after this object
    // is gone; it must not capture `this`. If nobody answered, the page gets an error here, as its
    // promise would otherwise stay open.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    bool answered = answered_.load();
    auto release = [reply, ctx, answered] {
      if (!answered) send(reply, ctx, ordered_json{{"ok", false}, {"error", "the call was dropped"}});
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (on_main_thread())
      release();
    else
      app_.dispatch(release);
  }

  // The page receives one envelope shape for both outcomes: `ok` tells them apart, and the content
  // is under `value` or `error`.
  void resolve(const ordered_json& value) override { answer(ordered_json{{"ok", true}, {"value", value}}); }
  void reject(const ordered_json& value) override { answer(ordered_json{{"ok", false}, {"error", value}}); }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* ctx, const ordered_json& envelope) {
    // Sent as text: the engine's own value transfer does not keep the order of object members.
    std::string text = dump(envelope);
    GObjectPtr<JSCValue> v(jsc_value_new_string(ctx, text.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
  }

  void answer(ordered_json envelope) {
    // The exchange is atomic, so the first answer wins even when two threads answer at once, and
    // later ones are dropped.
    if (answered_.exchange(true)) return;
    // Delivery takes references of its own, since the responder may be destroyed before a
    // dispatched answer runs. The lambda holds plain pointers and releases them once, so it has to
    // run exactly one time.
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* ctx = JSC_CONTEXT(g_object_ref(ctx_));
    auto deliver = [reply, ctx, envelope = std::move(envelope)] {
      send(reply, ctx, envelope);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (on_main_thread())
      deliver();
    else
      app_.dispatch(std::move(deliver));
  }

  GtkApp& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> answered_{false};
};

// Decides where a page may go. The app's own pages and the two blank documents load in the view;
// any other navigation or new window is refused, and a clicked link may open in the system handler
// on the way. Returning FALSE for responses leaves those to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A missing address becomes an empty one, which matches neither the own origin nor a system
  // scheme and so ends in the refusal.
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_origin(u) || u == "about:blank" || u == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links leave the app through the system handler; a new-window link only on a plain primary click.
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint mods = webkit_navigation_action_get_modifiers(action);
  // Ctrl and Shift are not in the mask, so a Ctrl-click still counts as plain while an Alt-click
  // does not.
  bool plain_primary = webkit_navigation_action_get_mouse_button(action) == 1 &&
                       (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) == 0;
  if (link && is_system_scheme(u) && (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || plain_primary))
    open_with_system(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- windows

GtkWin::GtkWin(GtkApp& app, const WindowConfig& cfg)
    : always_on_top(cfg.always_on_top), shadow(cfg.shadow), app_(app), cfg_(cfg), nonce_(random_nonce()) {}

// A configured limit of zero or less means no limit, and limits hold only while the user may
// resize. With a minimum of 200, a request for 150 gives 200. The maximum is applied last and wins
// over a larger minimum. The result is at least 1, because GTK refuses smaller sizes.
std::pair<int, int> GtkWin::clamp_size(int width, int height) const {
  if (user_resizable_) {
    if (cfg_.min_width > 0) width = std::max(width, static_cast<int>(cfg_.min_width));
    if (cfg_.min_height > 0) height = std::max(height, static_cast<int>(cfg_.min_height));
    if (cfg_.max_width > 0) width = std::min(width, static_cast<int>(cfg_.max_width));
    if (cfg_.max_height > 0) height = std::min(height, static_cast<int>(cfg_.max_height));
  }
  return {std::max(width, 1), std::max(height, 1)};
}

void GtkWin::apply_size_hints() {
  GdkGeometry geom{};
  int hints = 0;
  if (!user_resizable_) {
    // Equal minimum and maximum pin the window to current_size_, so that field must be up to date
    // before each call, and the hints must be set again whenever it changes.
    geom.min_width = geom.max_width = current_size_.first;
    geom.min_height = geom.max_height = current_size_.second;
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    // One hint flag covers both axes. An axis without a minimum gets 0 here, which restrains
    // nothing.
    if (cfg_.min_width > 0 || cfg_.min_height > 0) {
      geom.min_width = static_cast<int>(cfg_.min_width);
      geom.min_height = static_cast<int>(cfg_.min_height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (cfg_.max_width > 0 || cfg_.max_height > 0) {
      // An axis without a maximum needs a large value here, since zero would be taken as its
      // limit. With only max_width set, the height may still grow to G_MAXSHORT.
      geom.max_width = cfg_.max_width > 0 ? static_cast<int>(cfg_.max_width) : G_MAXSHORT;
      geom.max_height = cfg_.max_height > 0 ? static_cast<int>(cfg_.max_height) : G_MAXSHORT;
      hints |= GDK_HINT_MAX_SIZE;
    }
  }
  // With no hints set, the null geometry lifts limits from an earlier call.
  gtk_window_set_geometry_hints(window_, nullptr, hints ? &geom : nullptr, static_cast<GdkWindowHints>(hints));
}

void GtkWin::resize(int width, int height) {
  current_size_ = clamp_size(width, height);
  // The hints come before the resize. A window pinned to its old size would otherwise hold the new
  // request to that size.
  apply_size_hints();
  gtk_window_resize(window_, current_size_.first, current_size_.second);
  // Until the window system confirms, size queries answer what was asked.
  pending_size_ = true;
  // A second resize within the wait restarts it, so an older timer cannot end the pending state of
  // a newer request.
  if (pending_timer_) g_source_remove(pending_timer_);
  pending_timer_ = g_timeout_add(
      250,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWin*>(self);
        // Returning G_SOURCE_REMOVE ends the source, so the id is cleared and a later resize does
        // not remove it twice.
        w->pending_timer_ = 0;
        w->pending_size_ = false;
        return G_SOURCE_REMOVE;
      },
      this);
}

std::pair<int, int> GtkWin::size() const {
  // A page that resizes and asks at once gets the new size, not the one the window system still
  // reports.
  if (pending_size_) return current_size_;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

void GtkWin::set_resizable(bool on) {
  // Taken before the flag changes: the user may have resized the window since the last request,
  // and a window being pinned must keep the size it has now.
  current_size_ = size();
  user_resizable_ = on;
  apply_size_hints();
}

// Builds the view first and the GTK window around it, in a fixed order. The message handler and
// the scripts go onto the content manager before the view exists, so the first document already
// has them. Size, visual and hints are set before the window is realized at the end. `related` is
// null for the first window only.
void GtkWin::create_view(WebKitWebContext* ctx, WebKitWebView* related, bool automation) {
  ucm_ = webkit_user_content_manager_new();
  std::string handler(kBridgeHandler);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(ucm_, signal.c_str(),
                   callback([](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWin*>(self);
                     w->app_.handle_message(*w, value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, handler.c_str(), nullptr);

  std::string own = std::string(kPageOrigin) + "/*";
  const char* allow[] = {own.c_str(), nullptr};
  std::string test_server_base;
#ifdef TIDLO_TEST_HOOKS
  if (const char* base = g_getenv("TIDLO_TEST_SERVER_BASE")) test_server_base = base;
#endif
  // The nonce is written into the script, and handle_message compares it with the one each call
  // brings, which ties a call to the window the script was made for.
  std::string script = bridge_script(cfg_.label, nonce_, test_server_base);
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not receive the nonce this way.
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm_, us);
  webkit_user_script_unref(us);

#ifdef TIDLO_TEST_HOOKS
  const char* trace = g_getenv("TIDLO_TRACE_FIRST_FRAME");
  if (cfg_.label == "main" && trace && std::string_view(trace) == "1") {
    g_signal_connect(ucm_, "script-message-received::tidloTrace",
                     callback([](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                       static bool once = false;
                       // A reload runs the script again; only the first frame of the process is to
                       // be reported.
                       if (once) return;
                       once = true;
                       std::fprintf(stderr, "tidlo-trace first-frame main %lld\n", ms_since_process_start());
                       std::fflush(stderr);
                     }),
                     nullptr);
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
  // Scripts cannot open windows on their own. A request that still gets through meets the policy
  // handler and then the `create` handler, which returns no view.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
#ifdef TIDLO_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(s, TRUE);
  const char* console = g_getenv("TIDLO_CONSOLE");
  if (console && std::string_view(console) == "1") webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
#else
  webkit_settings_set_enable_developer_extras(s, FALSE);
#endif

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create",
                   callback([](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view_, "load-changed", callback([](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     // At commit the new document replaces the old one, whose listeners are gone,
                     // so the list is emptied and the new page has to register again. This is also
                     // the signal that lets recover_views continue.
                     if (e != WEBKIT_LOAD_COMMITTED) return;
                     auto* w = static_cast<GtkWin*>(self);
                     w->listened.clear();
                     w->app_.view_committed(*w);
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   callback([](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* w = static_cast<GtkWin*>(self);
                     w->app_.web_process_ended(*w);
                   }),
                   this);
  g_signal_connect(view_, "close", callback([](WebKitWebView*, gpointer self) {
                     // Only automation closes a view: its session is over.
                     auto* w = static_cast<GtkWin*>(self);
                     if (w->app_.automation()) w->app_.exit(0);
                   }),
                   this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(cfg_.title), role(cfg_.label);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_role(window_, role.c_str());
  int width = static_cast<int>(cfg_.width), height = static_cast<int>(cfg_.height);
  gtk_window_set_default_size(window_, width, height);
  // GTK ignores resizes of a window it was told is not resizable, so "not resizable" is made of
  // size hints instead: the user cannot change the size, the page still can.
  user_resizable_ = cfg_.resizable;
  current_size_ = {width, height};
  apply_size_hints();
  if (cfg_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, cfg_.decorations);
  gtk_window_set_keep_above(window_, cfg_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, cfg_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, cfg_.skip_taskbar);
  if (cfg_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // The visual has to be chosen before the window is realized below. A screen without an alpha
    // visual keeps the default one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    apply_backdrop();
  }

  install_accelerators();

  // The page sits on an overlay so a glass layer can go under it.
  GtkWidget* overlay = gtk_overlay_new();
  overlay_ = GTK_OVERLAY(overlay);
  // The page is added as an overlay child, which leaves the overlay's main child slot free for
  // add_glass.
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  // Shows the overlay and the page inside it, not the window, which stays hidden until show or a
  // focus call.
  gtk_widget_show_all(overlay);

  g_signal_connect(window_, "delete-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWin*>(self);
                     WindowEvent ev{WindowEventKind::CloseRequested};
                     // The program's handlers run inside this call, so their decision is already
                     // in prevent_close when it is read. TRUE keeps GTK from destroying the
                     // window.
                     w->app_.raise_window_event(*w, ev);
                     return ev.prevent_close ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWin*>(self);
                     WindowEvent ev{WindowEventKind::Focused};
                     w->app_.raise_window_event(*w, ev);
                     // The page hears of the focus after the program's handlers, and only if it
                     // has registered for the event. FALSE lets GTK go on with its own focus
                     // handling.
                     if (w->listened.contains("tidlo://focus")) w->deliver("tidlo://focus", nullptr);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-out-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWin*>(self);
                     WindowEvent ev{WindowEventKind::Unfocused};
                     w->app_.raise_window_event(*w, ev);
                     if (w->listened.contains("tidlo://blur")) w->deliver("tidlo://blur", nullptr);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   callback([](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<GtkWin*>(self)->state = e->new_window_state;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      window_, "configure-event", callback([](GtkWidget* w, GdkEventConfigure* e, gpointer self) -> gboolean {
        auto* win = static_cast<GtkWin*>(self);
        // The confirmed size ends the pending state early. A report with another size, perhaps
        // from an earlier request, leaves it to the timer.
        if (win->pending_size_ && e->width == win->current_size_.first && e->height == win->current_size_.second)
          win->pending_size_ = false;
        // GTK reports logical units and the page is sent device pixels: a width of 400 at scale 2
        // goes out as 800.
        int s = std::max(1, gtk_widget_get_scale_factor(w));
        if (win->listened.contains("tidlo://move"))
          win->deliver("tidlo://move", json{{"x", e->x * s}, {"y", e->y * s}});
        if (win->listened.contains("tidlo://resize"))
          win->deliver("tidlo://resize", json{{"width", e->width * s}, {"height", e->height * s}});
        return FALSE;
      }),
      this);
  // Realized but not mapped: the X window exists and the page loads while hidden.
  gtk_widget_realize(GTK_WIDGET(window_));
}

void GtkWin::install_accelerators() {
  // The usual window keys, ahead of the page: close (a close request), minimise, quit.
  GtkAccelGroup* accel = gtk_accel_group_new();
  // The closure carries a plain pointer to this window, which each callback casts back. TRUE from
  // a callback marks the key as handled.
  auto add = [&](guint key, GCallback cb) {
    gtk_accel_group_connect(accel, key, GDK_CONTROL_MASK, static_cast<GtkAccelFlags>(0),
                            g_cclosure_new(cb, this, nullptr));
  };
  add(GDK_KEY_w, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->request_close();
        return TRUE;
      }));
  add(GDK_KEY_m, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        gtk_window_iconify(static_cast<GtkWin*>(self)->window_);
        return TRUE;
      }));
  add(GDK_KEY_q, callback([](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->app_.exit(0);
        return TRUE;
      }));
  gtk_window_add_accel_group(window_, accel);
  // The window holds its own reference to the group, so this one is given back.
  g_object_unref(accel);
}

// Raises the same event as the window manager's close button, so handlers treat both alike. Unless
// one of them prevents it, the window is hidden and its page keeps running.
void GtkWin::request_close() {
  WindowEvent ev{WindowEventKind::CloseRequested};
  app_.raise_window_event(*this, ev);
  if (!ev.prevent_close) hide();
}

void GtkWin::load() {
  std::string uri = std::string(kPageOrigin) + "/" + std::string(cfg_.url);
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Looks at the address the view shows now, not the one it was given at the start. It is null until
// something is loaded, which counts as no.
bool GtkWin::has_own_document() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_own_origin(uri);
}

void GtkWin::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkWin::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkWin::unminimize() { gtk_window_deiconify(window_); }
void GtkWin::focus() {
  // The X server ignores a focus change older than the last one, and GTK's "current time" is the
  // time of the last input we saw, which is stale when the request comes over D-Bus or at start.
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // The server's own time is newer than any earlier focus change, so the request is not dropped as
  // stale. The call needs a realized X11 window; otherwise GTK's current time is used.
  guint32 now = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, now);
}

void GtkWin::focus_for_page() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  guint32 input = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // A user time of zero equals GDK_CURRENT_TIME and means no input so far. With real input, its
  // time lets the window manager weigh the request against what the user did since.
  if (input != GDK_CURRENT_TIME || !gw || !GDK_IS_X11_WINDOW(gw)) {
    gtk_window_present_with_time(window_, input);
    return;
  }
  // No input from the user yet: a page that asks while it starts only brings its window up, and
  // the focus stays where the program put it.
  gtk_widget_show(GTK_WIDGET(window_));
  gdk_window_raise(gw);
}
bool GtkWin::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkWin::set_visible_on_all_workspaces(bool on) {
  // Both calls are requests to the window manager; the result says they were made, not that they
  // took effect.
  if (on)
    gtk_window_stick(window_);
  else
    gtk_window_unstick(window_);
  return true;
}

namespace {

// The widget's name is the only record of which glass is present: add_glass and remove_glass
// compare it. Tag 3 gives `tidlo-glass-3`.
std::string glass_name(int tag) { return "tidlo-glass-" + std::to_string(tag); }

gboolean draw_glass(GtkWidget* w, cairo_t* cr, gpointer) {
  // Without a compositor nothing shows through, so an opaque tint beats black.
  bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w));
  cairo_set_source_rgba(cr, 0.949, 0.957, 0.973, composited ? 0.78 : 1.0);
  // The source operator replaces the pixels together with their alpha. The default would blend the
  // tint over what is there, and repeated draws would grow more opaque.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

}  // namespace

void GtkWin::apply_backdrop() {
  if (!cfg_.transparent) return;
  // A transparent window shows the desktop only through a compositor; without one its clear
  // pixels come out black, under pages drawn for a light backdrop. The page's own background is
  // the place for it: a view whose background colour turns from opaque to clear while it runs
  // keeps painting opaque.
  bool opaque = !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  // The sheet doubles as the state: it exists exactly while the opaque backdrop is in use.
  // Repeated calls with nothing changed stop here, so the same sheet is not added twice.
  if (opaque == static_cast<bool>(backdrop_sheet_)) return;
  if (opaque) {
    std::string own = std::string(kPageOrigin) + "/*";
    const char* allow[] = {own.c_str(), nullptr};
    backdrop_sheet_.reset(webkit_user_style_sheet_new("html { background-color: #f2f4f8 !important; }",
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr));
    webkit_user_content_manager_add_style_sheet(ucm_, backdrop_sheet_.get());
  } else {
    // Removed from the manager first, because the call needs the sheet that reset then lets go.
    webkit_user_content_manager_remove_style_sheet(ucm_, backdrop_sheet_.get());
    backdrop_sheet_.reset();
  }
}

bool GtkWin::add_glass(int tag) {
  std::string name = glass_name(tag);
  // Asking again for a glass that is already there succeeds without adding a second one.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(overlay_)); child && gtk_widget_get_name(child) == name) return true;
  GtkWidget* glass = gtk_drawing_area_new();
  gtk_widget_set_name(glass, name.c_str());
  g_signal_connect(glass, "draw", G_CALLBACK(draw_glass), nullptr);
  // This fills the overlay's main child slot, which GTK draws beneath the overlay children, so the
  // tint appears behind the page.
  gtk_container_add(GTK_CONTAINER(overlay_), glass);
  gtk_widget_show(glass);
  return true;
}

bool GtkWin::remove_glass(int tag) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(overlay_));
  // False tells the caller that there was no glass or that it carries another tag; nothing is
  // changed then.
  if (!child || gtk_widget_get_name(child) != glass_name(tag)) return false;
  gtk_container_remove(GTK_CONTAINER(overlay_), child);
  return true;
}

void GtkWin::deliver(std::string_view event, const json& payload) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  std::string e(event), p = dump(payload);
  g_variant_builder_add(&b, "{sv}", "e", g_variant_new_string(e.c_str()));
  g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(p.c_str()));
  // The event and its JSON text travel as the arguments `e` and `p`, not as part of the script, so
  // quotes in them need no escaping. The test before the call skips documents without the bridge.
  // No callback is given, so the result is not looked at.
  webkit_web_view_call_async_javascript_function(view_, "window.__TIDLO_DELIVER__ && window.__TIDLO_DELIVER__(e, p);",
                                                 -1, g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

// ---------------------------------------------------------------- application

GtkApp::GtkApp(const AppConfig& config, Options options, Paths paths, InstanceLock lock)
    : config_(config), options_(std::move(options)), paths_(std::move(paths)), lock_(std::move(lock)) {}

GtkApp::~GtkApp() {
  // These two hold a bare pointer to the application and must not fire after it is gone. The loop
  // is released last.
  if (recovery_timer_) g_source_remove(recovery_timer_);
  if (composited_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
  if (loop_) g_main_loop_unref(loop_);
}

void GtkApp::on_window_event(std::string_view label, WindowEventHandler handler) {
  // A label without a window drops the handler silently, so handlers must be added after
  // create_windows has run; the setup callback is late enough.
  if (GtkWin* w = find(label)) w->handlers.push_back(std::move(handler));
}

GtkWin* GtkApp::find(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

json GtkApp::labels() const {
  json list = json::array();
  for (const auto& w : windows_) list.push_back(std::string(w->label()));
  return list;
}

void GtkApp::restart() { restart_process(options_.args); }

// The page is told first, then the window's own handlers run, then those for all windows. They
// share one `ev`, so a later handler sees what an earlier one decided. The page's message is
// asynchronous and cannot set prevent_close itself.
void GtkApp::raise_window_event(GtkWin& win, WindowEvent& ev) {
  if (ev.kind == WindowEventKind::CloseRequested && win.listened.contains("tidlo://close-requested"))
    win.deliver("tidlo://close-requested", nullptr);
  for (auto& h : win.handlers) h(*this, win, ev);
  for (auto& h : window_handlers_) h(*this, win, ev);
}

void GtkApp::emit(std::string_view event, const json& payload) {
  // `listened` is emptied at each commit, so an event sent while a page is still starting does not
  // reach it.
  for (auto& w : windows_)
    if (w->listened.contains(event)) w->deliver(event, payload);
}

void GtkApp::emit_to(std::string_view label, std::string_view event, const json& payload) {
  GtkWin* w = find(label);
  if (w && w->listened.contains(event)) w->deliver(event, payload);
}

std::optional<std::pair<double, double>> GtkApp::cursor_position() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // A display may have no seat or pointer; the caller then gets no position.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

void GtkApp::dispatch(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // Safe to call from other threads, as GLib locks its source list; the function itself runs on
  // the main loop. Default priority places it level with ordinary events instead of behind them,
  // as an idle source would be.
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
  // Kept for an exit requested while create_windows is still running: the loop is not turning yet,
  // and run checks this flag before it enters it.
  exit_requested_ = true;
  if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

namespace {

// A member of the message as JSON text, "null" when it has none.
std::string member_json(JSCValue* message, const char* key) {
  if (!jsc_value_is_object(message)) return "null";
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(message, key));
  GCharPtr text(v ? jsc_value_to_json(v.get(), 0) : nullptr);
  // A missing member is undefined, for which the engine gives no JSON text, so it also ends up as
  // null.
  return text ? text.get() : "null";
}

BridgeMessage read_message(JSCValue* message) {
  GCharPtr text(jsc_value_to_json(message, 0));
  if (text) return read_bridge_message(text.get());
  // The engine could not write it out (a cycle, or too deep for it): keep the name for the refusal.
  jsc_context_clear_exception(jsc_value_get_context(message));
  return read_unconvertible_message(member_json(message, "n"), member_json(message, "cmd"));
}

}  // namespace

// Takes one page call from raw message to answer: the origin check, then malformed messages, then
// framework operations, then the program's own commands. Each refusal is sent through the
// responder, so the page's promise settles with a text.
void GtkApp::handle_message(GtkWin& win, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made before the checks so that every path has something to answer with. If a command drops it
  // unanswered, its destructor sends the error.
  auto responder = std::make_shared<ReplyResponder>(*this, reply, jsc_value_get_context(message));
  BridgeMessage msg = read_message(message);
  const std::string& name = msg.name;
  // Both must hold: the nonce shows that the call comes from this window's script, and the address
  // that the view still shows an own page.
  if (msg.nonce != win.nonce() || !win.has_own_document()) {
    // Not the app's own page: nothing may run, whatever was asked.
    responder->reject("Command " + name + " not allowed by ACL");
    return;
  }
  if (!msg.refusal.empty()) {
    responder->reject(msg.refusal);
    return;
  }
  Invocation call;
  call.label = std::string(win.label());
  call.name = name;
  call.responder = responder;
  call.bytes_payload = msg.bytes;
  // `args` points into the local `msg`, so it is valid only until this method returns; a command
  // that finishes later must copy what it needs. Byte payloads leave it unset.
  if (!msg.bytes) call.args = &msg.args;
  if (name.starts_with("plugin:")) {
    // Operations finish before the call returns, so their result is answered right here, while
    // commands may keep the responder.
    OpResult r = run_operation(*this, win, name, msg.args);
    if (r.ok)
      responder->resolve(ordered_json(r.value));
    else
      responder->reject(ordered_json(r.value));
    return;
  }
  // False from the command handler means it does not know the name. If it has answered all the
  // same, this rejection is ignored by the responder.
  if (!command_ || !command_(*this, call)) responder->reject("Command " + name + " not found");
}

void GtkApp::create_windows() {
  ensure_private_dir(paths_.app_data);
  ensure_private_dir(paths_.web_data);
  std::string data = paths_.web_data.string();
  std::string cache = (paths_.web_data / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> dm(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(dm.get());
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  SchemeSettings schemes;
  ScopeVars vars{{"APPDATA", paths_.app_data}, {"APPLOCALDATA", paths_.app_data}};
  schemes.asset_roots = scope_roots(config_.asset_scope.allow, vars);
  schemes.files = embedded_files();
  // Registered on the context before any view uses it; related views take the context over from
  // the first one.
  register_schemes(context_, std::move(schemes));

#ifdef TIDLO_TEST_HOOKS
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     callback([](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* app = static_cast<GtkApp*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(app->config_.identity.product_name).c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "will-close", callback([](WebKitAutomationSession*, gpointer self) {
                                          static_cast<GtkApp*>(self)->exit(0);
                                        }),
                                        self);
                       g_signal_connect(session, "create-web-view",
                                        callback([](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          // The session drives the windows that already exist.
                                          return static_cast<GtkApp*>(self)->find("main")->view();
                                        }),
                                        self);
                     }),
                     this);
  }
#endif
  // The backdrop depends on whether a compositor runs, and that can change at any time, so each
  // window checks again.
  composited_handler_ = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                         callback([](GdkScreen*, gpointer self) {
                                           for (auto& w : static_cast<GtkApp*>(self)->windows_) w->apply_backdrop();
                                         }),
                                         this);
  bool controlled = false;
#ifdef TIDLO_TEST_HOOKS
  controlled = options_.automation;
#endif
  for (const WindowConfig& cfg : config_.windows) {
    if (!cfg.create) continue;
    auto w = std::make_unique<GtkWin>(*this, cfg);
    // The first window is made with the context and the automation flag; the later ones get its
    // view as their relation.
    w->create_view(context_, windows_.empty() ? nullptr : windows_.front()->view(), controlled);
    windows_.push_back(std::move(w));
  }
  // The first window's page loads alone; the others share its web process and would only
  // delay its first frame, so they start once it has loaded (or after a short wait at most).
  if (windows_.empty()) return;
  windows_.front()->load();
  // Connecting after load is early enough: loading is asynchronous, and its signals arrive from
  // the main loop, which is not running yet.
  g_signal_connect(windows_.front()->view(), "load-changed",
                   callback([](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     if (e == WEBKIT_LOAD_FINISHED) static_cast<GtkApp*>(self)->load_other_windows();
                   }),
                   this);
  // The fallback for a first page that is slow or never finishes: after 1.5 seconds the others
  // load anyway.
  g_timeout_add(1500, [](gpointer self) -> gboolean {
    static_cast<GtkApp*>(self)->load_other_windows();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkApp::load_other_windows() {
  // Both the timer and each finished load of the first view call this, including reloads after a
  // crash. Only the first call may load the others.
  if (others_loading_) return;
  others_loading_ = true;
  for (std::size_t i = 1; i < windows_.size(); ++i) windows_[i]->load();
}

void GtkApp::web_process_ended(GtkWin& win) {
  bool first = &win == windows_.front().get();
  // The guard is given milliseconds, and its answer says whether another reload is allowed. A view
  // past the limit leaves the queue, so it cannot keep the shared process in a crash loop.
  if (win.crashes.crashed(g_get_monotonic_time() / 1000)) {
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
  // Nothing to reload, or a timer already running: a view added above is then picked up when that
  // timer fires.
  if (reloads_.empty() || recovery_timer_) return;
  // Every view of the shared process ends at once; gather them, then bring them back together.
  recovery_timer_ = g_timeout_add(
      1000,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        app->recovery_timer_ = 0;
        app->recover_views();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::recover_views() {
  // The others are related to the first view; loaded while its process is gone, each would
  // start a process of its own, so the first view goes first and the others follow its commit.
  GtkWin* first = windows_.front().get();
  // While the first view is queued, it alone is loaded here. Its commit calls this method again,
  // and by then it is out of the queue, so the others get their turn.
  if (std::find(reloads_.begin(), reloads_.end(), first) != reloads_.end()) {
    std::erase(reloads_, first);
    awaiting_first_ = true;
    first->load();
    return;
  }
  if (awaiting_first_) return;
  std::vector<GtkWin*> others = std::move(reloads_);
  // A moved-from vector has no promised content, so it is cleared before new entries join it.
  reloads_.clear();
  for (GtkWin* w : others) w->load();
}

void GtkApp::view_committed(GtkWin& win) {
  if (!awaiting_first_ || &win != windows_.front().get()) return;
  // Reset first, because recover_views returns early while it is set.
  awaiting_first_ = false;
  recover_views();
}

namespace {

// One second start talking to us: read its hand-over, answer, close.
struct HandoverPeer {
  GtkApp* app;
  int fd;
  SecondInstanceHandler* handler;
  std::string buf;
  guint watch = 0;
  guint timer = 0;

  void close() {
    if (watch) g_source_remove(watch);
    if (timer) g_source_remove(timer);
    ::close(fd);
    // Callers must not touch the object after close returns.
    delete this;
  }

  static gboolean on_timeout(gpointer data) {
    auto* p = static_cast<HandoverPeer*>(data);
    p->timer = 0;
    p->close();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* p = static_cast<HandoverPeer*>(data);
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) p->buf.append(chunk, static_cast<std::size_t>(n));
    // Zero means the size is not known yet. With 5000 bytes needed, a first read of 4096 keeps the
    // watch going and a second one of 904 completes the message.
    std::size_t need = handover_size(p->buf);
    bool oversized = need > kHandoverLimit || p->buf.size() > kHandoverLimit;
    bool complete = need != 0 && p->buf.size() >= need;
    // A read of zero or less means the other side closed or the read failed, so waiting for more
    // is pointless; what has arrived is used if it is complete.
    if (n > 0 && !complete && !oversized) return G_SOURCE_CONTINUE;
    if (complete && !oversized) {
      if (auto h = decode_handover(std::string_view(p->buf).substr(0, need), kHandoverLimit)) {
        if (*p->handler) (*p->handler)(*p->app, h->args, h->cwd);
        // Sent only after the text was decoded and the handler has returned, so a refused or
        // broken message gets no acknowledgement before the socket closes.
        acknowledge_handover(fd);
      }
    }
    p->watch = 0;
    p->close();
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

void GtkApp::watch_second_instances() {
  if (lock_.listen_fd() < 0) return;
  g_unix_fd_add(
      lock_.listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        int fd = app->lock_.accept_peer();
        // A failed accept concerns that one connection; the watch on the listening socket stays.
        if (fd < 0) return G_SOURCE_CONTINUE;
        // The handler is passed by address, so one that is set after this point is still found
        // when a message arrives.
        auto* peer = new HandoverPeer{app, fd, &app->second_, {}};
        // Limits how long a peer that connects and sends nothing can hold its socket.
        peer->timer = g_timeout_add_seconds(2, &HandoverPeer::on_timeout, peer);
        peer->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    &HandoverPeer::on_readable, peer);
        return G_SOURCE_CONTINUE;
      },
      this);
}

int GtkApp::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  create_windows();
  watch_second_instances();
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        // An app without a setup function counts as set up. The callback runs from the loop, when
        // windows and their handlers can already be used.
        std::string err = app->setup_ ? app->setup_(*app) : std::string();
        if (!err.empty()) {
          std::fprintf(stderr, "Failed to setup app: %s\n", err.c_str());
          app->exit(1);
        }
        return G_SOURCE_REMOVE;
      },
      this);
  // Skipped when an exit was asked for during create_windows; the code given then is still
  // returned.
  if (!exit_requested_) g_main_loop_run(loop_);
  return exit_code_;
}

}  // namespace gtk

CreateResult create_application(const AppConfig& config, Options options) {
  CreateResult result;
#ifndef TIDLO_TEST_HOOKS
  // Without the test hooks a caller's request for automation has no effect.
  options.automation = false;
#endif
  Paths paths = resolve_paths(config.identity.identifier);
  if (paths.app_data.empty()) {
    result.error = "cannot resolve the home folder";
    return result;
  }
  InstanceLock lock = InstanceLock::acquire(paths.runtime);
  // Another instance holds the lock: this start passes on its arguments and folder and makes no
  // app. An instance that does not answer is reported as an error, not replaced.
  if (lock.state() == InstanceLock::State::Secondary) {
    Handover h{options.args, {}};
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
  // Needed before the first window, whose nonce comes from libsodium. The call returns 1 if it was
  // initialised before, which is fine.
  if (sodium_init() < 0) {
    result.error = "cannot initialise the random source";
    return result;
  }
  std::string prg(config.identity.product_name);
  // Set before gtk_init_check, which takes the window class from the program name.
  g_set_prgname(prg.c_str());
  g_set_application_name(prg.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    result.error = "cannot open the display";
    return result;
  }
  if (!config.default_window_icon.rgba.empty()) {
    const Icon& icon = config.default_window_icon;
    GObjectPtr<GdkPixbuf> pix(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height));
    guchar* px = gdk_pixbuf_get_pixels(pix.get());
    int stride = gdk_pixbuf_get_rowstride(pix.get());
    for (int y = 0; y < icon.height; ++y)
      std::memcpy(px + y * stride, icon.rgba.data() + y * icon.width * 4, static_cast<std::size_t>(icon.width) * 4);
    gtk_window_set_default_icon(pix.get());
  }
  // The lock goes along with the app, which keeps later starts secondary for as long as it lives.
  result.app = std::make_unique<gtk::GtkApp>(config, std::move(options), std::move(paths), std::move(lock));
  return result;
}

}  // namespace framework
