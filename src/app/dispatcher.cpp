/*
 * Routes a call by name through a static table to a small body that reads its arguments, calls the
 * host and wraps the result as JSON. What the body returns is either a reply, sent at once through
 * the responder, or none when the body has handed a DeferredCall to the host. Both routes end in
 * deliver, which resolves or rejects. Bodies dereference argument values only after the reader has
 * reported ok, and a body that throws is turned into a refusal.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <string_view>

#include "app/arguments.h"
#include "app/dispatch_call.h"
#include "framework/application.h"
#include "framework/arguments.h"

namespace app {

AnswerJson encode(std::nullptr_t) { return nullptr; }
AnswerJson encode(bool value) { return value; }
AnswerJson encode(const std::string& text) { return text; }
// None becomes JSON null while a present but empty string stays "", so the page can tell them
// apart. Both branches are AnswerJson because the conditional needs one common type.
AnswerJson encode(const std::optional<std::string>& text) { return text ? AnswerJson(*text) : AnswerJson(); }

AnswerJson encode(const std::optional<CursorPos>& pos) {
  if (!pos) return nullptr;
  AnswerJson out = AnswerJson::object();
  out["x"] = pos->x;
  out["y"] = pos->y;
  return out;
}

// A two-element array, unlike the cursor's keyed object: a ball at 40 and 60 goes out as [40,60].
AnswerJson encode(const std::optional<BallPosition>& ball) {
  if (!ball) return nullptr;
  return AnswerJson::array({ball->first, ball->second});
}

// The answer's key is refresh_token, while save_auth_cache reads the same value from an argument
// named refreshToken; renaming either changes what the page must use.
AnswerJson encode(const std::optional<AuthCache>& cache) {
  if (!cache) return nullptr;
  AnswerJson out = AnswerJson::object();
  out["token"] = cache->token;
  out["account"] = cache->account;
  out["refresh_token"] = cache->refresh_token;
  return out;
}

// Bytes go out as an array of numbers, not as text: {0, 255} becomes [0,255], so content that is
// not UTF-8 survives.
AnswerJson encode(const std::vector<std::uint8_t>& bytes) {
  AnswerJson out = AnswerJson::array();
  // The JSON type offers no reserve of its own, so the vector beneath it is reached to spare a
  // large file repeated regrowth.
  out.get_ref<AnswerJson::array_t&>().reserve(bytes.size());
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

AnswerJson encode(const PackProgress& progress) {
  AnswerJson out = AnswerJson::object();
  out["done"] = progress.done;
  out["total"] = progress.total;
  out["bytes"] = progress.bytes;
  out["bytes_total"] = progress.bytes_total;
  out["file"] = progress.file;
  return out;
}

void deliver(framework::Responder& responder, const CommandReply& reply) {
  if (reply.ok)
    responder.resolve(reply.value);
  else
    responder.reject(reply.value);
}

// A raw-bytes call keeps a null payload even when args is set, the same choice dispatch_command
// makes for its reader, so both readers see the same arguments.
DeferredCall::DeferredCall(const framework::Invocation& call)
    : command_(call.name),
      payload_(call.args && !call.bytes_payload ? std::make_shared<const nlohmann::json>(*call.args) : nullptr),
      responder_(call.responder) {}

// Without a responder the reply is dropped, as it is in dispatch_command.
void DeferredCall::answer(const CommandReply& reply) const {
  if (responder_) deliver(*responder_, reply);
}

namespace {

// What a body gets: the host, a reader over the call's arguments, and the call itself for a
// body that answers later (through defer()).
struct Call {
  CommandHost& host;
  framework::ArgReader& args;
  const framework::Invocation& invocation;

  DeferredCall defer() const { return DeferredCall(invocation); }
};

// None: the body deferred the call and answers it itself.
using Outcome = std::optional<CommandReply>;

// This and refuse return an Outcome that holds a reply, so the dispatcher answers at once; only
// std::nullopt leaves the call open.
Outcome answer(AnswerJson value) { return CommandReply{true, std::move(value)}; }
Outcome refuse(std::string text) { return CommandReply{false, std::move(text)}; }

struct Command {
  std::string_view name;
  // A plain function pointer: the lambdas in the table can capture nothing and take all they need
  // from Call.
  Outcome (*run)(Call& call);
};

// Arguments are read in the order listed; a body runs only when all of them were read.
const Command kCommands[] = {
    {"quit_app",
     [](Call& c) {
       c.host.quit_app();
       return answer(encode(nullptr));
     }},
    {"read_logs", [](Call& c) { return answer(encode(c.host.read_logs())); }},
    {"cursor_pos", [](Call& c) { return answer(encode(c.host.cursor_pos())); }},
    {"export_logs", [](Call& c) { return answer(encode(c.host.export_logs())); }},
    {"updater_target", [](Call& c) { return answer(encode(c.host.updater_target())); }},
    {"set_float_glass",
     [](Call& c) {
       auto enabled = c.args.boolean("enabled");
       if (!c.args.ok()) return refuse(c.args.error());
       return answer(encode(c.host.set_float_glass(*enabled)));
     }},
    {"save_float_ball",
     [](Call& c) {
       // Both reads come before the one check, so the host is not called with half a position.
       auto x = c.args.int32("x");
       auto y = c.args.int32("y");
       if (!c.args.ok()) return refuse(c.args.error());
       c.host.save_float_ball(*x, *y);
       return answer(encode(nullptr));
     }},
    {"set_tray_todos",
     [](Call& c) {
       auto todos = c.args.read("todos", as_tray_todos);
       if (!c.args.ok()) return refuse(c.args.error());
       return answer(encode(c.host.set_tray_todos(*todos)));
     }},
    {"load_float_ball", [](Call& c) { return answer(encode(c.host.load_float_ball())); }},
    {"save_auth_cache",
     [](Call& c) {
       auto token = c.args.string("token");
       auto account = c.args.string("account");
       auto refresh_token = c.args.string("refreshToken");
       if (!c.args.ok()) return refuse(c.args.error());
       return answer(encode(
           c.host.save_auth_cache(AuthCache{std::move(*token), std::move(*account), std::move(*refresh_token)})));
     }},
    {"load_auth_cache", [](Call& c) { return answer(encode(c.host.load_auth_cache())); }},
    {"append_log_lines",
     [](Call& c) {
       auto date = c.args.string("date");
       auto lines = c.args.strings("lines");
       if (!c.args.ok()) return refuse(c.args.error());
       return answer(encode(c.host.append_log_lines(std::move(*date), std::move(*lines))));
     }},
    {"cat_pack_base", [](Call& c) { return answer(encode(c.host.cat_pack_base())); }},
    {"read_cat_file",
     [](Call& c) {
       auto rel = c.args.string("rel");
       if (!c.args.ok()) return refuse(c.args.error());
       auto read = c.host.read_cat_file(*rel);
       // An empty file is still a success and answers []; only a failed read rejects, with the
       // host's own error text.
       return read.ok ? answer(encode(read.bytes)) : refuse(std::move(read.error));
     }},
    {"download_cat_pack",
     [](Call& c) -> Outcome {
       auto base_url = c.args.string("baseUrl");
       auto token = c.args.string("token");
       auto tenant_id = c.args.string("tenantId");
       auto manifest = c.args.string("manifest");
       auto files = c.args.read("files", as_pack_files);
       auto keep = c.args.strings("keep");
       if (!c.args.ok()) return refuse(c.args.error());
       c.host.download_cat_pack(PackRequest{std::move(*base_url), std::move(*token), std::move(*tenant_id),
                                            std::move(*manifest), std::move(*files), std::move(*keep)},
                                c.defer());
       // None keeps dispatch_command from answering, since the host now holds the call. The lambda
       // spells out its return type because std::nullopt and refuse's Outcome cannot be deduced to
       // one.
       return std::nullopt;
     }},
    {"show_cat_menu", [](Call& c) { return answer(encode(c.host.show_cat_menu())); }},
    {"cat_open_settings",
     [](Call& c) {
       c.host.cat_open_settings();
       return answer(encode(nullptr));
     }},
    {"cat_hide_window",
     [](Call& c) {
       c.host.cat_hide_window();
       return answer(encode(nullptr));
     }},
};

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid; null
// means the name is unknown.
const Command* find_command(std::string_view name) {
  auto it =
      std::find_if(std::begin(kCommands), std::end(kCommands), [name](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace

bool dispatch_command(CommandHost& host, framework::Invocation& call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  framework::ArgReader args(call.name, call.bytes_payload ? nullptr : call.args);
  Call context{host, args, call};
  Outcome outcome;
  // A throwing body is a fault of ours; it must still end in an answer, not unwind into the event loop.
  try {
    outcome = command->run(context);
  } catch (const std::exception& e) {
    // A throw leaves outcome empty, which would read as deferred and leave the page waiting, so
    // both handlers fill it with a refusal.
    outcome = refuse("command " + call.name + " failed: " + e.what());
  } catch (...) {
    outcome = refuse("command " + call.name + " failed");
  }
  if (outcome && call.responder) deliver(*call.responder, *outcome);
  return true;
}

std::optional<std::int32_t> round_to_i32(double v) {
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return std::nullopt;
  double r = std::round(v);
  // The limits are compared as doubles, which hold both exactly, because casting an out-of-range
  // value is undefined. 3e9 gives 2147483647, while -2.5 rounds to -3 and passes on to the cast.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace app
