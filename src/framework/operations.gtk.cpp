#include <string>

#include "application.gtk.h"

namespace framework::gtk {

using nlohmann::json;

namespace {

bool valid_event_name(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

GtkWin* target_window(GtkApp& app, GtkWin& caller, const json& args) {
  if (args.is_object() && args.contains("label")) {
    const json& l = args["label"];
    return l.is_string() ? app.find(l.get<std::string>()) : nullptr;
  }
  return &caller;
}

}  // namespace

OpResult run_operation(GtkApp& app, GtkWin& caller, std::string_view name, const json& args) {
  std::string_view op = name.substr(std::string_view("plugin:").size());
  if (op == "event|listen" || op == "event|unlisten") {
    if (!args.is_object() || !valid_event_name(args.value("event", json())))
      return OpResult::refuse("invalid event name");
    std::string event = args["event"];
    if (op == "event|listen") caller.listened.insert(event);
    else caller.listened.erase(event);
    return {};
  }
  if (op == "event|emit" || op == "event|emit_to") {
    if (!args.is_object() || !valid_event_name(args.value("event", json())))
      return OpResult::refuse("invalid event name");
    json payload = args.value("payload", json());
    if (op == "event|emit") {
      app.emit(args["event"].get<std::string>(), payload);
      return {};
    }
    json target = args.value("target", json());
    if (target.is_object()) target = target.value("label", json());
    if (!target.is_string()) return OpResult::refuse("invalid target");
    app.emit_to(target.get<std::string>(), args["event"].get<std::string>(), payload);
    return {};
  }
  if (op == "window|show" || op == "window|hide" || op == "window|is_visible") {
    GtkWin* w = target_window(app, caller, args);
    if (!w) return OpResult::refuse("window not found");
    if (op == "window|show") w->show();
    else if (op == "window|hide") w->hide();
    else return {true, w->is_visible()};
    return {};
  }
  return OpResult::refuse("Command " + std::string(name) + " not allowed by ACL");
}

}  // namespace framework::gtk
