// The event, app, notification, opener, autostart and process operations, and run_operation.
#include "operations.h"

#include <vector>

#include "acl.h"
#include "autostart.h"
#include "process.h"

namespace framework {

using nlohmann::json;

namespace {

// Meant for use after a read has failed, since the refusal text is the error that `args` recorded.
OpResult refuse_reading(const ArgReader& args) { return OpResult::refuse(args.error()); }

// Accepts 1 to 128 ASCII letters, digits, `-`, `/`, `:` and `_`. The ranges are spelled out, so
// the result does not depend on the locale: `files:changed/2` passes, while `files changed` fails
// on the space.
bool valid_event_name(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!(alnum || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// The event an event operation names, or the refusal.
std::optional<std::string> event_name(ArgReader& args, OpResult& refusal) {
  // An empty return comes with `refusal` filled in, and a returned name leaves it untouched, so
  // callers need to test only the return value.
  auto event = args.string("event");
  if (!event) {
    refusal = refuse_reading(args);
  } else if (!valid_event_name(*event)) {
    refusal = OpResult::refuse("invalid event name");
    event.reset();
  }
  return event;
}

// The payload is optional: an event sent without one carries JSON null.
json payload_of(ArgReader& args) { return args.has("payload") ? *args.value("payload") : json(); }

OpResult event_listen(ApplicationCore&, WindowCore& caller, ArgReader& args) {
  OpResult refusal;
  auto event = event_name(args, refusal);
  if (!event) return refusal;
  caller.listen(std::move(*event));
  return {};
}

OpResult event_unlisten(ApplicationCore&, WindowCore& caller, ArgReader& args) {
  OpResult refusal;
  auto event = event_name(args, refusal);
  if (!event) return refusal;
  caller.unlisten(*event);
  return {};
}

OpResult event_emit(ApplicationCore& app, WindowCore&, ArgReader& args) {
  OpResult refusal;
  auto event = event_name(args, refusal);
  if (!event) return refusal;
  app.emit(*event, payload_of(args));
  return {};
}

OpResult event_emit_to(ApplicationCore& app, WindowCore&, ArgReader& args) {
  OpResult refusal;
  auto event = event_name(args, refusal);
  if (!event) return refusal;
  const json* target = args.value("target");
  if (!target) return refuse_reading(args);
  // A label, or a target object holding one.
  json label = target->is_object() ? target->value("label", json()) : *target;
  // `"main"` and `{"label": "main"}` both arrive here as the string `main`. An object without a
  // label has become null and is refused.
  if (!label.is_string()) return OpResult::refuse("invalid target");
  app.emit_to(label.get<std::string>(), *event, payload_of(args));
  return {};
}

OpResult app_version(ApplicationCore& app, WindowCore&, ArgReader&) {
  return {true, std::string(app.config().identity.version)};
}
OpResult app_name(ApplicationCore& app, WindowCore&, ArgReader&) {
  return {true, std::string(app.config().identity.product_name)};
}
OpResult app_identifier(ApplicationCore& app, WindowCore&, ArgReader&) {
  return {true, std::string(app.config().identity.identifier)};
}
OpResult app_framework_version(ApplicationCore&, WindowCore&, ArgReader&) { return {true, "1.0.0"}; }
OpResult app_supports_multiple_windows(ApplicationCore&, WindowCore&, ArgReader&) { return {true, true}; }

OpResult notify_granted(ApplicationCore& app, WindowCore&, ArgReader&) { return {true, app.notifications_available()}; }
// Nobody is prompted: asking for permission and reading its state share this function, and both
// report whether notifications are available at the moment.
OpResult notify_permission(ApplicationCore& app, WindowCore&, ArgReader&) {
  return {true, app.notifications_available() ? "granted" : "denied"};
}

OpResult show_notification(ApplicationCore& app, ArgReader& options) {
  auto title = options.string("title");
  auto body = options.optional_string("body");
  auto sound = options.optional_string("sound");
  // One check covers the three reads above. It has to come before `*title`, which holds a value
  // only if its read succeeded.
  if (!options.ok()) return refuse_reading(options);
  // The application's calls return an empty string for success and the reason otherwise; open_url
  // and reveal_item follow the same convention.
  std::string refusal = app.show_notification(
      {std::string(app.config().identity.product_name), std::move(*title), body.value_or(""), std::move(sound)});
  if (!refusal.empty()) return OpResult::refuse(std::move(refusal));
  return {};
}

OpResult notify_show(ApplicationCore& app, WindowCore&, ArgReader& args) {
  // The options come as a member of their own, or as the arguments themselves.
  if (!args.has("options")) return show_notification(app, args);
  // A problem with the nested object is not tested here; it surfaces through the ok() check in
  // show_notification.
  ArgReader options = args.object("options");
  return show_notification(app, options);
}

OpResult open_url(ApplicationCore& app, WindowCore&, ArgReader& args) {
  auto url = args.string("url");
  if (!url) return refuse_reading(args);
  // With no grant configured, no URL is opened. This test precedes the settings shortcut below, so
  // that URL must be allowed too before it is quietly accepted.
  if (!app.config().grant || !url_allowed(*app.config().grant, *url))
    return OpResult::refuse("Not allowed to open url " + *url);
  // The system's notification settings have no counterpart here.
  if (*url == app.config().notification_settings_url) return {};
  std::string refusal = app.open_uri(*url);
  if (!refusal.empty()) return OpResult::refuse(std::move(refusal));
  return {};
}

OpResult reveal_item(ApplicationCore& app, WindowCore&, ArgReader& args) {
  auto path = args.string("path");
  if (!path) return refuse_reading(args);
  // A relative path would depend on the working directory of this process, which the caller does
  // not know.
  if (path->empty() || path->front() != '/') return OpResult::refuse("expected an absolute path");
  std::string refusal = app.reveal_item(*path);
  if (!refusal.empty()) return OpResult::refuse(std::move(refusal));
  return {};
}

// The command line to run at login. An empty vector means that the path of the executable could
// not be found.
std::vector<std::string> login_command() {
  auto exe = executable_path();
  if (!exe) return {};
  return {exe->string(), "--autostart"};
}

OpResult autostart_enable(ApplicationCore& app, WindowCore&, ArgReader&) {
  auto cmd = login_command();
  // The empty test comes first, so no entry is written without a command to run. Both failures
  // give the same refusal.
  if (cmd.empty() || !enable_autostart(app.config().identity.identifier, app.config().identity.product_name, cmd))
    return OpResult::refuse("cannot write the autostart entry");
  return {};
}

OpResult autostart_disable(ApplicationCore& app, WindowCore&, ArgReader&) {
  if (!disable_autostart(app.config().identity.identifier))
    return OpResult::refuse("cannot remove the autostart entry");
  return {};
}

OpResult autostart_is_enabled(ApplicationCore& app, WindowCore&, ArgReader&) {
  return {true, autostart_enabled(app.config().identity.identifier)};
}

OpResult process_restart(ApplicationCore& app, WindowCore&, ArgReader&) {
  restart_process(app.args(), app.user_env());
  return {};
}

// Keys are `group|operation` without the `plugin:` prefix, which run_operation strips before the
// lookup. The table is built on first use and does not change afterwards.
const OperationTable<Operation>& operations() {
  static const OperationTable<Operation> ops = {
      {"event|listen", event_listen},
      {"event|unlisten", event_unlisten},
      {"event|emit", event_emit},
      {"event|emit_to", event_emit_to},
      {"app|version", app_version},
      {"app|name", app_name},
      {"app|identifier", app_identifier},
      {"app|framework_version", app_framework_version},
      {"app|supports_multiple_windows", app_supports_multiple_windows},
      {"notification|is_permission_granted", notify_granted},
      {"notification|request_permission", notify_permission},
      {"notification|permission_state", notify_permission},
      {"notification|notify", notify_show},
      {"notification|show", notify_show},
      {"opener|open_url", open_url},
      {"opener|reveal_item_in_dir", reveal_item},
      {"autostart|enable", autostart_enable},
      {"autostart|disable", autostart_disable},
      {"autostart|is_enabled", autostart_is_enabled},
      {"process|restart", process_restart},
  };
  return ops;
}

// Starts empty and is filled through add_deferred_operations. As a function-local static it is
// constructed on first use, so registration works even during static initialization of another
// source file.
OperationTable<DeferredOperation>& deferred_operations() {
  static OperationTable<DeferredOperation> ops;
  return ops;
}

// Settles the responder once: `value` is the result when `ok` is set and the reason for the
// refusal otherwise.
void answer(Responder& responder, const OpResult& r) {
  if (r.ok)
    responder.resolve(nlohmann::ordered_json(r.value));
  else
    responder.reject(nlohmann::ordered_json(r.value));
}

}  // namespace

void add_deferred_operations(const OperationTable<DeferredOperation>& table) {
  // A name registered twice keeps the later operation.
  for (const auto& [name, op] : table) deferred_operations()[name] = op;
}

void run_operation(ApplicationCore& app, WindowCore& caller, std::string_view name, const json* payload,
                   std::shared_ptr<Responder> responder) {
  auto it = deferred_operations().find(name.substr(std::string_view("plugin:").size()));
  // Operations that are not deferred go to the overload below, which makes its own grant check,
  // and are answered at once.
  if (it == deferred_operations().end()) return answer(*responder, run_operation(app, caller, name, payload));
  if (app.config().grant) {
    std::string refusal = check_operation(*app.config().grant, caller.label(), name);
    if (!refusal.empty()) return answer(*responder, OpResult::refuse(refusal));
  }
  ArgReader args(name, payload);
  // From here the operation owns the answer and may settle the responder after this call has
  // returned. `args` is a local, so a reference to it must not be kept for later.
  it->second(app, caller, args, std::move(responder));
}

OpResult run_operation(ApplicationCore& app, WindowCore& caller, std::string_view name, const json* payload) {
  // The grant is consulted before any argument is read, using the label of the calling window,
  // even if the arguments name another window as target.
  if (app.config().grant) {
    std::string refusal = check_operation(*app.config().grant, caller.label(), name);
    if (!refusal.empty()) return OpResult::refuse(refusal);
  }
  // `plugin:event|emit` becomes `event|emit`. Names must have at least the seven characters of the
  // prefix, because substr throws std::out_of_range beyond the end.
  std::string_view op = name.substr(std::string_view("plugin:").size());
  ArgReader args(name, payload);
  if (auto it = window_operations().find(op); it != window_operations().end()) {
    Window* target = &caller;
    if (args.has("label")) {
      auto label = args.string("label");
      // A `label` that is present but unreadable is refused rather than falling back to the
      // caller, which would act on the wrong window.
      if (!label) return refuse_reading(args);
      target = app.find(*label);
    }
    if (!target) return OpResult::refuse("window not found");
    return it->second(app, *target, args);
  }
  // The tables are searched in the order window, desktop, common, so a desktop entry takes
  // precedence over a common one of the same name.
  if (auto it = desktop_operations().find(op); it != desktop_operations().end()) return it->second(app, caller, args);
  auto it = operations().find(op);
  if (it == operations().end()) return OpResult::refuse(std::string(name) + " is not supported on this platform");
  return it->second(app, caller, args);
}

}  // namespace framework
