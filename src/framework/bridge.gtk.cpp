// GTK backend of the page bridge: a script message as a call, and its reply as the answer.
#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app.gtk.h"
#include "bridge_message.h"
#include "gobject.gtk.h"
#include "router.h"

namespace framework::gtk {

namespace {

using ordered_json = nlohmann::ordered_json;

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

class ReplyResponder final : public Responder {
 public:
  ReplyResponder(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

  ~ReplyResponder() override {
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

  void resolve(const ordered_json& value) override { answer(ordered_json{{"ok", true}, {"value", value}}); }
  void reject(const ordered_json& value) override { answer(ordered_json{{"ok", false}, {"error", value}}); }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* ctx, const ordered_json& envelope) {
    // Sent as text: the engine's own value transfer does not keep the order of object members.
    std::string text = envelope.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    GObjectPtr<JSCValue> v(jsc_value_new_string(ctx, text.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
  }

  void answer(ordered_json envelope) {
    if (answered_.exchange(true)) return;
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

// A member of the message as JSON text, "null" when it has none.
std::string member_json(JSCValue* message, const char* key) {
  if (!jsc_value_is_object(message)) return "null";
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(message, key));
  GCharPtr text(v ? jsc_value_to_json(v.get(), 0) : nullptr);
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

void GtkApp::handle_message(GtkWin& win, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<ReplyResponder>(*this, reply, jsc_value_get_context(message));
  BridgeMessage msg = read_message(message);
  route_call(*this, win, msg, std::move(responder));
}

}  // namespace framework::gtk
