/*
 * Routes messages from a page through the framework and checks the answer together with everything
 * that reached the windows, the desktop and the command handler. Each message is parsed as the
 * bridge would, handed to the router with a recording responder, and has to be answered exactly
 * once. A fake app with three windows writes the effects into a log, so a refused call can be
 * shown to have had none. Further tests cover event delivery to listening pages, the order of
 * steps in a close request, and which addresses count as the app's own, may be navigated to or
 * open in the system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_app.h"
#include "framework/application_core.h"
#include "framework/bridge_message.h"
#include "framework/navigation.h"
#include "framework/router.h"

namespace {

using framework::Monitor;
using framework::Point;
using framework::Size;
using framework::WindowConfig;
using nlohmann::json;

using fake::FakeApp;
using fake::FakeWindow;
using fake::Log;

class Recorder final : public framework::Responder {
 public:
  // Counts the calls to `resolve` and `reject` together, so a missing answer shows as 0 and a
  // second one as 2.
  int answers = 0;
  bool ok = false;
  nlohmann::ordered_json value;
  void resolve(const nlohmann::ordered_json& v) override { take(true, v); }
  void reject(const nlohmann::ordered_json& v) override { take(false, v); }

 private:
  // A later answer overwrites an earlier one, so `ok` and `value` describe a single answer only
  // while the count is 1.
  void take(bool good, const nlohmann::ordered_json& v) {
    ++answers;
    ok = good;
    value = v;
  }
};

// Operations are listed without the "plugin:" prefix that messages carry.
// `window|set_always_on_top` is left out, and a case below relies on its being refused. The app's
// own commands, such as "known", run without an entry here.
constexpr std::array<std::string_view, 8> kGranted = {
    "window|show",      "window|set_title", "window|set_size", "window|toggle_maximize",
    "window|set_focus", "event|listen",     "event|emit",      "notification|notify",
};
// "quickpop" exists as a window but is missing from this list, so even an operation granted above
// is refused when its page makes the call.
constexpr std::array<std::string_view, 2> kGrantedWindows = {"main", "float"};
const framework::Grant kGrant{kGranted, kGrantedWindows, {}};

WindowConfig window(std::string_view label, bool resizable) {
  WindowConfig c;
  c.label = label;
  c.resizable = resizable;
  return c;
}

// Only main is resizable, which is what separates the two maximise cases: the call on float
// resolves but leaves no entry in the log.
const std::array<WindowConfig, 3> kWindows = {window("main", true), window("float", false), window("quickpop", false)};

framework::AppConfig config() {
  framework::AppConfig c;
  c.windows = kWindows;
  // The config stores a pointer, so the grant has to outlive it; `kGrant` is at namespace scope
  // for that reason.
  c.grant = &kGrant;
  return c;
}

struct Answer {
  bool ok;
  // Plain `json` rather than the ordered kind, so two answers with the same members in another
  // order compare equal.
  json value;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "resolved " : "rejected ") << a.value.dump(); }

// Routes one message as the bridge posts it from `label`'s page; "$nonce" stands for the window's own.
Answer call(FakeApp& app, std::string_view label, std::string message) {
  FakeWindow& w = app.win(label);
  // Searches again from the start after each replacement until no placeholder is left; 6 is the
  // length of "$nonce". The loop would not end if a nonce itself contained that text.
  for (auto at = message.find("$nonce"); at != std::string::npos; at = message.find("$nonce"))
    message.replace(at, 6, w.nonce());
  framework::BridgeMessage msg = framework::read_bridge_message(message);
  // The recorder is shared with the router and read right after the call returns, so these tests
  // only suit calls that are answered before `route_call` is done.
  auto recorder = std::make_shared<Recorder>();
  framework::route_call(app, w, msg, recorder);
  // The message is printed on failure because this check sits in a helper and would otherwise not
  // show which call went wrong.
  EXPECT_EQ(recorder->answers, 1) << message;
  return {recorder->ok, json(recorder->value)};
}

// A refusal reaches the page as a bare string, not as an object with a message inside.
Answer refused(std::string text) { return {false, std::move(text)}; }
// Operations without a result resolve with null, which is the default here.
Answer resolved(json value = nullptr) { return {true, std::move(value)}; }

struct RouteCase {
  const char* name;
  std::string_view caller;
  // False makes the window act as if it showed a document that is not the app's, which has to be
  // refused even with the right nonce.
  bool own_document;
  std::string message;
  Answer answer;
  Log log;  // what reached the windows, the desktop and the command handler
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Router : public testing::TestWithParam<RouteCase> {};

TEST_P(Router, AnswersEachCallOnceAndRunsOnlyWhatItMay) {
  const RouteCase& c = GetParam();
  Log log;
  framework::AppConfig cfg = config();
  FakeApp app(cfg, log);
  app.on_command([&log](framework::Application&, framework::Invocation& call) {
    // Returning false tells the router that no such command exists, and the page then gets
    // "Command unknown not found". Returning true claims the call, and the handler has to answer
    // it itself.
    if (call.name != "known") return false;
    // `args` is empty when the page sent bytes, so the log says "bytes" instead of dereferencing
    // it.
    log.push_back("command " + call.label + " " + call.name + " " + (call.args ? call.args->dump() : "bytes"));
    call.responder->resolve("done");
    return true;
  });
  app.win(c.caller).own_document = c.own_document;
  // Float gets two pixels per logical point so that a physical size has to be converted: 301x200
  // pixels becomes 150.5x100 points, logged as 151x100.
  app.win("float").scale = 2;
  EXPECT_EQ(call(app, c.caller, c.message), c.answer);
  // For refused calls the expected log is empty, which shows that the refusal came before any
  // effect.
  EXPECT_EQ(log, c.log);
}

// A wrong nonce, a missing nonce, a foreign document, an operation outside the grant and a window
// outside the grant all get the same "not allowed by ACL" text, so the page cannot tell which
// check failed. Argument errors name the full path of the member, such as `value.width` or
// `options.title`. The case with invalid Unicode uses an ordinary string literal because `\xff`
// has to become a real byte, which a raw literal would keep as four characters.
INSTANTIATE_TEST_SUITE_P(
    Framework, Router,
    testing::Values(
        RouteCase{"AnOperationWithAnotherNonceIsRefusedAsUngranted",
                  "main",
                  true,
                  R"({"n":"nonce-float","cmd":"plugin:window|show","args":{"label":"float"}})",
                  refused("Command plugin:window|show not allowed by ACL"),
                  {}},
        RouteCase{"ACommandWithoutTheNonceIsRefusedAsUngranted",
                  "main",
                  true,
                  R"({"cmd":"known","args":{}})",
                  refused("Command known not allowed by ACL"),
                  {}},
        RouteCase{"ACallFromAForeignDocumentIsRefusedAsUngranted",
                  "main",
                  false,
                  R"({"n":"$nonce","cmd":"known","args":{}})",
                  refused("Command known not allowed by ACL"),
                  {}},
        RouteCase{"ACommandReachesTheHandlerWithTheCallersLabel",
                  "float",
                  true,
                  R"({"n":"$nonce","cmd":"known","args":{"a":1}})",
                  resolved("done"),
                  {R"(command float known {"a":1})"}},
        RouteCase{"ACommandGetsTheBytesItWasSent",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"known","bytes":[1]})",
                  resolved("done"),
                  {"command main known bytes"}},
        RouteCase{"ANameThatIsNoCommandIsNotFound",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"unknown","args":{}})",
                  refused("Command unknown not found"),
                  {}},
        RouteCase{"AGrantedOperationReachesTheWindowItsLabelNames",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|show","args":{"label":"float"}})",
                  resolved(),
                  {"float show"}},
        RouteCase{"AGrantedOperationWithoutALabelActsOnTheCaller",
                  "float",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|set_focus","args":{}})",
                  resolved(),
                  {"float focus_for_page"}},
        RouteCase{"AnOperationOutsideTheGrantIsRefusedByName",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|set_always_on_top","args":{"value":true}})",
                  refused("Command plugin:window|set_always_on_top not allowed by ACL"),
                  {}},
        RouteCase{"AGrantedOperationFromAWindowOutsideTheGrantIsRefused",
                  "quickpop",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|show","args":{}})",
                  refused("Command plugin:window|show not allowed by ACL"),
                  {}},
        RouteCase{"AnArgumentOfTheWrongTypeIsNamed",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|set_title","args":{"value":5}})",
                  refused("invalid args `value` for command `plugin:window|set_title`: invalid type: integer 5, "
                          "expected a string"),
                  {}},
        RouteCase{"AMissingMemberIsNamedByItsPath",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|set_size","args":{"value":{"type":"Logical","height":1}}})",
                  refused("invalid args `value.width` for command `plugin:window|set_size`: command "
                          "plugin:window|set_size missing required key value.width"),
                  {}},
        RouteCase{"AnOperationSentBytesNamesTheArgumentItNeeded",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|set_title","bytes":[1]})",
                  refused("invalid args `value` for command `plugin:window|set_title`: command "
                          "plugin:window|set_title expected a value for key value but the IPC call used a bytes "
                          "payload"),
                  {}},
        RouteCase{"ALabelOfNoWindowIsRefused",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|show","args":{"label":"nope"}})",
                  refused("window not found"),
                  {}},
        RouteCase{"AMessageTheBridgeRefusedKeepsItsRefusal",
                  "main",
                  true,
                  "{\"n\":\"$nonce\",\"cmd\":\"plugin:window|show\",\"args\":{\"v\":\"\xff\"}}",
                  refused("Command plugin:window|show refused: its arguments are not valid Unicode"),
                  {}},
        RouteCase{
            "APhysicalSizeIsSetInLogicalPoints",
            "main",
            true,
            R"({"n":"$nonce","cmd":"plugin:window|set_size","args":{"label":"float","value":{"type":"Physical","width":301,"height":200}}})",
            resolved(),
            {"float set_size 151x100"}},
        RouteCase{
            "ASizeNoMonitorCanShowIsRefused",
            "main",
            true,
            R"({"n":"$nonce","cmd":"plugin:window|set_size","args":{"value":{"type":"Logical","width":1921,"height":100}}})",
            refused("expected a size"),
            {}},
        RouteCase{
            "ASizeOfAnUnknownKindIsRefused",
            "main",
            true,
            R"({"n":"$nonce","cmd":"plugin:window|set_size","args":{"value":{"type":"Inch","width":3,"height":2}}})",
            refused("expected a size"),
            {}},
        RouteCase{"OnlyAResizableWindowIsMaximised",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|toggle_maximize","args":{"label":"float"}})",
                  resolved(),
                  {}},
        RouteCase{"AResizableWindowIsMaximised",
                  "float",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:window|toggle_maximize","args":{"label":"main"}})",
                  resolved(),
                  {"main maximize"}},
        RouteCase{"ANotificationTakesItsOptionsMember",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:notification|notify","args":{"options":{"title":"T","body":"B"}}})",
                  resolved(),
                  {"notify T|B"}},
        RouteCase{"ANotificationWithoutATitleNamesIt",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:notification|notify","args":{"options":{"body":"B"}}})",
                  refused("invalid args `options.title` for command `plugin:notification|notify`: command "
                          "plugin:notification|notify missing required key options.title"),
                  {}},
        RouteCase{"AnInvalidEventNameIsRefused",
                  "main",
                  true,
                  R"({"n":"$nonce","cmd":"plugin:event|emit","args":{"event":"a b"}})",
                  refused("invalid event name"),
                  {}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(Router, AnEventReachesOnlyThePagesListeningToItUntilTheirNextDocument) {
  Log log;
  framework::AppConfig cfg = config();
  FakeApp app(cfg, log);
  EXPECT_EQ(call(app, "float", R"({"n":"$nonce","cmd":"plugin:event|listen","args":{"event":"tidlo-refresh"}})"),
            resolved());
  // Main emits but never listens, so only float gets the event: the sender is not told of its own
  // event unless it asked for it.
  EXPECT_EQ(
      call(app, "main", R"({"n":"$nonce","cmd":"plugin:event|emit","args":{"event":"tidlo-refresh","payload":[1]}})"),
      resolved());
  EXPECT_EQ(log, (Log{"float deliver tidlo-refresh [1]"}));
  // Stands for the page loading its next document, after which the same event has to reach nobody
  // until the new page listens again.
  app.win("float").forget_listeners();
  // Clearing here makes the last comparison cover the second event alone.
  log.clear();
  EXPECT_EQ(call(app, "main", R"({"n":"$nonce","cmd":"plugin:event|emit","args":{"event":"tidlo-refresh"}})"),
            resolved());
  EXPECT_EQ(log, Log{});
}

TEST(Router, AnOrderedEventKeepsItsMembersOrderInEveryListeningPage) {
  Log log;
  framework::AppConfig cfg = config();
  FakeApp app(cfg, log);
  app.win("main").listen("cat-pack-progress");
  app.win("float").listen("cat-pack-progress");
  // The ordered kind keeps members as they were inserted. Plain `json` sorts its keys and would
  // deliver bytes, done, file in place of done, bytes, file.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["done"] = 1;
  payload["bytes"] = 2;
  payload["file"] = "a";
  app.emit_ordered("cat-pack-progress", payload);
  // Sorting takes the order of the windows out of the comparison, so float comes before main
  // whichever page was served first. The order of members inside each entry is still checked.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (Log{R"(float deliver cat-pack-progress {"done":1,"bytes":2,"file":"a"})",
                      R"(main deliver cat-pack-progress {"done":1,"bytes":2,"file":"a"})"}));
}

TEST(Router, ACloseRequestReachesThePageThenTheHandlersWhichMayKeepTheWindow) {
  Log log;
  framework::AppConfig cfg = config();
  FakeApp app(cfg, log);
  FakeWindow& main = app.win("main");
  main.listen("tidlo://close-requested");
  // The handler is registered for the whole app and not for one window, so it also runs for
  // float's request further down.
  app.on_window_event([&log](framework::Application&, framework::Window& w, framework::WindowEvent& ev) {
    log.push_back("handler " + std::string(w.label()));
    ev.prevent_close = true;
  });
  main.request_close();
  // The page hears of the request before the handler does, and with no payload the event carries
  // null.
  EXPECT_EQ(log, (Log{"main deliver tidlo://close-requested null", "handler main"}));
  log.clear();
  app.win("float").request_close();
  // Float's page does not listen for the close event, so no delivery is logged, but the handler
  // still runs.
  EXPECT_EQ(log, (Log{"handler float"}));
}

// The three answers are checked separately. In the table every own address may also be navigated
// to, and an address that opens in the system is neither of the two.
struct OriginCase {
  std::string_view uri;
  bool own;
  bool navigable;
  bool system;
};

TEST(Navigation, OnlyTheAppsOwnOriginIsItsOwn) {
  const OriginCase cases[] = {
      {"tidlo://localhost/index.html", true, true, false},
      {"tidlo://localhost/", true, true, false},
      {"tidlo://localhost", false, false, false},
      {"tidlo://localhost.example/", false, false, false},
      {"tidlo://localhostx/", false, false, false},
      {"about:blank", false, true, false},
      {"about:srcdoc", false, true, false},
      {"about:config", false, false, false},
      {"https://example.org/", false, false, true},
      {"HTTP://example.org/", false, false, true},
      {"mailto:a@b.c", false, false, true},
      {"tel:+123", false, false, true},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    // The address is added to each message because all rows share one loop and a failure would not
    // show otherwise which row it came from.
    EXPECT_EQ(framework::is_own_origin(c.uri), c.own) << c.uri;
    EXPECT_EQ(framework::may_navigate(c.uri), c.navigable) << c.uri;
    EXPECT_EQ(framework::opens_in_system(c.uri), c.system) << c.uri;
  }
}

}  // namespace
