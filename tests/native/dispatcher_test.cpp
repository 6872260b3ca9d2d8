/*
 * Tests the path of a page command from its name and JSON payload to its answer. `call` wraps both
 * in an invocation, with a `FakeHost` that logs each body it runs and a `FakeResponder` that keeps
 * each answer, and passes it to `app::dispatch_command`. The tests then compare both records: a
 * refused call must leave the host's log empty, a call that ran must leave its line there. The
 * later tests go below the dispatcher and check result encoding, a `DeferredCall` that outlives
 * its invocation, and rounding to 32-bit integers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch_call.h"
#include "app/dispatcher.h"
#include "framework/application.h"

namespace {

using app::AuthCache;
using app::BallPosition;
using app::CursorPos;
using nlohmann::json;

// Records every body it runs, one line each with the arguments it got.
class FakeHost final : public app::CommandHost {
 public:
  std::vector<std::string> calls;

  // From here on the fields are what the bodies give back. The defaults describe success, so a
  // test changes just the field for the outcome it wants.
  std::string logs = "===== tidlo-20260301.log =====\nx\n\n";
  // An empty optional here is a normal result that reaches the page as null, not a failure.
  std::optional<CursorPos> cursor = CursorPos{5, -7};
  std::optional<std::string> export_path = "/home/u/Downloads/tidlo-logs-1.txt";
  std::string target = "linux-x86_64";
  bool glass = true;
  std::optional<BallPosition> ball = BallPosition{12, -34};
  bool saved = true;
  std::optional<AuthCache> cache = AuthCache{"t", "a", "r"};
  bool appended = true;
  // Makes `read_logs` throw after it has logged its call, to test how an exception leaves the
  // dispatcher.
  bool fail_reading_logs = false;
  std::optional<std::string> pack_base = "/home/u/.local/share/cn.velqo.tidloapp/cat-pack";
  bool cat_menu_shown = true;

  void quit_app() override { calls.push_back("quit_app"); }
  std::string read_logs() override {
    calls.push_back("read_logs");
    if (fail_reading_logs) throw std::runtime_error("boom");
    return logs;
  }
  std::optional<CursorPos> cursor_pos() override {
    calls.push_back("cursor_pos");
    return cursor;
  }
  std::optional<std::string> export_logs() override {
    calls.push_back("export_logs");
    return export_path;
  }
  std::string updater_target() override {
    calls.push_back("updater_target");
    return target;
  }
  bool set_float_glass(bool enabled) override {
    calls.push_back(std::string("set_float_glass ") + (enabled ? "true" : "false"));
    return glass;
  }
  // Each item adds a space and `id:label`, so an empty list leaves the bare name. Items 7 "A" and
  // -5 "b:c" give `set_tray_todos 7:A -5:b:c`.
  bool set_tray_todos(const std::vector<app::TrayTodo>& todos) override {
    std::string line = "set_tray_todos";
    for (const auto& t : todos) line += " " + std::to_string(t.id) + ":" + t.label;
    calls.push_back(line);
    return true;
  }
  void save_float_ball(std::int32_t x, std::int32_t y) override {
    calls.push_back("save_float_ball " + std::to_string(x) + " " + std::to_string(y));
  }
  std::optional<BallPosition> load_float_ball() override {
    calls.push_back("load_float_ball");
    return ball;
  }
  // The bars keep the three strings apart, so swapped arguments show up in the log and three empty
  // strings still give `||`.
  bool save_auth_cache(const AuthCache& c) override {
    calls.push_back("save_auth_cache " + c.token + "|" + c.account + "|" + c.refresh_token);
    return saved;
  }
  std::optional<AuthCache> load_auth_cache() override {
    calls.push_back("load_auth_cache");
    return cache;
  }
  bool append_log_lines(std::string date, std::vector<std::string> lines) override {
    std::string line = "append_log_lines " + date + " [";
    // The comma goes before each element but the first: "a" and "b" give `[a,b]`, and an empty
    // list gives `[]`.
    for (std::size_t i = 0; i < lines.size(); ++i) line += (i ? "," : "") + lines[i];
    calls.push_back(line + "]");
    return appended;
  }
  std::optional<std::string> cat_pack_base() override {
    calls.push_back("cat_pack_base");
    return pack_base;
  }
  // Returns nothing, so the page gets its answer through `call`. Each file and each kept name ends
  // in a comma, so one file of 3 bytes reads `[a.png:3:ab,]`.
  void download_cat_pack(app::PackRequest r, const app::DeferredCall& call) override {
    std::string line = "download_cat_pack " + r.base_url + "|" + r.token + "|" + r.tenant_id + "|" + r.manifest + " [";
    for (const auto& f : r.files) line += f.name + ":" + std::to_string(f.size) + ":" + f.sha256 + ",";
    line += "] [";
    for (const auto& k : r.keep) line += k + ",";
    calls.push_back(line + "]");
    // The flag picks between resolving and rejecting, and the string becomes the answer itself.
    // Without this line the call would stay unanswered and the test's count of one answer would
    // fail.
    call.answer({true, app::AnswerJson("/pack")});
  }
  bool show_cat_menu() override {
    calls.push_back("show_cat_menu");
    return cat_menu_shown;
  }
  void cat_open_settings() override { calls.push_back("cat_open_settings"); }
  void cat_hide_window() override { calls.push_back("cat_hide_window"); }
  // One path succeeds and every other one fails with a text, which covers both kinds of answer.
  // The bytes include 0 and 255, so code that stopped at a zero or treated bytes as signed would
  // change the answer.
  app::FileRead read_cat_file(const std::string& rel) override {
    calls.push_back("read_cat_file " + rel);
    if (rel == "manifest.json") return {true, {0, 123, 255}, {}};
    return {false, {}, "pack missing"};
  }
};

// One answer in two forms: `value` for comparisons that ignore member order, `text` for those
// where the order counts.
struct Answer {
  bool ok;
  json value;
  std::string text;  // as the page receives it, members in order
};

// Keeps every answer, so a second one shows up as a fault.
class FakeResponder final : public framework::Responder {
 public:
  // Converting to plain `json` sorts the object members by name, so the text has to be dumped from
  // the ordered value.
  void resolve(const nlohmann::ordered_json& value) override { add({true, json(value), value.dump()}); }
  void reject(const nlohmann::ordered_json& value) override { add({false, json(value), value.dump()}); }

  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  // Takes the lock because a deferred call may answer from a worker thread.
  void add(Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(a));
  }
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

// What one dispatch gave: whether the name was taken as a command, and the answers present when it
// returned. A later answer would not be in here.
struct Outcome {
  bool handled;
  std::vector<Answer> answers;
};

// Stands for a bytes payload in the tables. It differs from the text "null", which parses to a
// JSON null and is passed on as arguments.
constexpr std::optional<std::string_view> kBytes = std::nullopt;

// `args` is the payload as JSON text; none sends a raw bytes payload.
Outcome call(FakeHost& host, const std::string& name, std::optional<std::string_view> args) {
  auto responder = std::make_shared<FakeResponder>();
  framework::Invocation inv;
  inv.label = "main";
  inv.name = name;
  inv.responder = responder;
  // Declared outside the branch because `inv.args` keeps a pointer to it. Inside the `if` it would
  // be destroyed before the dispatch reads it.
  json payload;
  if (args) {
    payload = json::parse(*args);
    inv.args = &payload;
  } else {
    inv.bytes_payload = true;
  }
  bool handled = app::dispatch_command(host, inv);
  // Read without waiting, since the fake host's bodies have finished, answers included, by the
  // time the dispatch returns.
  return {handled, responder->answers()};
}

// A name has to match exactly, with no trimming, case folding or prefix match. For any other name
// the dispatch returns false and leaves the responder untouched. One entry is built with an
// explicit length of 9, the eight letters of `quit_app` plus a zero character; without the length
// the string would end at the zero and be a valid command.
TEST(Dispatcher, LeavesNamesThatAreNotCommandsUnhandled) {
  const std::string names[] = {"Quit_app",
                               "quit_app ",
                               " quit_app",
                               "QUIT_APP",
                               "quit_ap",
                               "quit_appx",
                               "",
                               std::string("quit_app\0", 9),
                               "quitApp",
                               "plugin:app|exit",
                               "load_auth_cache_",
                               "save_float_bal"};
  for (const auto& name : names) {
    FakeHost host;
    Outcome out = call(host, name, "{}");
    EXPECT_FALSE(out.handled) << name;
    EXPECT_TRUE(out.answers.empty()) << name;
    EXPECT_TRUE(host.calls.empty()) << name;
  }
}

// Each command reads its arguments in its own fixed order and stops at the first bad one, whatever
// order the payload has. With a token, no account and a `refreshToken` of 5, the refusal names
// `account`, because the wrong type behind it is never reached. Keys are case-sensitive and
// nothing is converted, so 0 or "false" is no boolean. An array payload counts as one without the
// key. 10.5 is refused for its type, but 2147483648 for its value, as it is one above the largest
// 32-bit integer.
TEST(Dispatcher, RefusesTheFirstUnreadableArgumentAndRunsNoBody) {
  struct Case {
    std::string name;
    std::optional<std::string_view> args;
    // The whole text is compared, so a changed wording in the argument reader has to be changed
    // here too.
    std::string refusal;
  } cases[] = {
      {"save_auth_cache", "{}",
       "invalid args `token` for command `save_auth_cache`: command save_auth_cache missing required key token"},
      {"save_auth_cache", R"({"token":"t"})",
       "invalid args `account` for command `save_auth_cache`: command save_auth_cache missing required key account"},
      {"save_auth_cache", R"({"token":"t","refreshToken":5})",
       "invalid args `account` for command `save_auth_cache`: command save_auth_cache missing required key account"},
      {"save_auth_cache", R"({"token":"t","account":"a","refresh_token":"r"})",
       "invalid args `refreshToken` for command `save_auth_cache`: command save_auth_cache missing required key "
       "refreshToken"},
      {"save_auth_cache", R"({"token":"t","account":"a","refreshToken":null})",
       "invalid args `refreshToken` for command `save_auth_cache`: invalid type: null, expected a string"},
      {"save_float_ball", R"({"x":10.5,"y":3})",
       "invalid args `x` for command `save_float_ball`: invalid type: floating point 10.5, expected i32"},
      {"save_float_ball", R"({"x":10})",
       "invalid args `y` for command `save_float_ball`: command save_float_ball missing required key y"},
      {"save_float_ball", R"({"x":1.5})",
       "invalid args `x` for command `save_float_ball`: invalid type: floating point 1.5, expected i32"},
      {"save_float_ball", R"({"x":1,"y":2147483648})",
       "invalid args `y` for command `save_float_ball`: invalid value: integer 2147483648, expected i32"},
      {"save_float_ball", "[10,3]",
       "invalid args `x` for command `save_float_ball`: command save_float_ball missing required key x"},
      {"save_float_ball", kBytes,
       "invalid args `x` for command `save_float_ball`: command save_float_ball expected a value for key x but the "
       "IPC call used a bytes payload"},
      {"set_tray_todos", R"({"todos":[[7]]})",
       "invalid args `todos` for command `set_tray_todos`: invalid length 1, expected an array of 2 elements at "
       "element 0"},
      {"set_float_glass", R"({"enabled":"false"})",
       R"(invalid args `enabled` for command `set_float_glass`: invalid type: string "false", expected a boolean)"},
      {"set_float_glass", R"({"enabled":0})",
       "invalid args `enabled` for command `set_float_glass`: invalid type: integer 0, expected a boolean"},
      {"set_float_glass", R"({"Enabled":true})",
       "invalid args `enabled` for command `set_float_glass`: command set_float_glass missing required key enabled"},
      {"append_log_lines", R"({"date":"20260304","lines":"a"})",
       R"(invalid args `lines` for command `append_log_lines`: invalid type: string "a", expected an array)"},
      {"append_log_lines", R"({"date":"20260304","lines":["a",5]})",
       "invalid args `lines` for command `append_log_lines`: invalid type: integer 5, expected a string at element 1"},
      {"append_log_lines", R"({"lines":5})",
       "invalid args `date` for command `append_log_lines`: command append_log_lines missing required key date"},
      {"download_cat_pack", R"({"baseUrl":"u","token":"t","tenantId":"1","manifest":"{}","files":[],"keep":[1]})",
       "invalid args `keep` for command `download_cat_pack`: invalid type: integer 1, expected a string at element 0"},
      {"download_cat_pack", R"({"baseUrl":"u","token":"t","manifest":"{}","files":[],"keep":[]})",
       "invalid args `tenantId` for command `download_cat_pack`: command download_cat_pack missing required key "
       "tenantId"},
      {"read_cat_file", R"({"rel":7})",
       "invalid args `rel` for command `read_cat_file`: invalid type: integer 7, expected a string"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    Outcome out = call(host, c.name, c.args);
    // A bytes payload has no text to show, so the trace prints a marker for it.
    SCOPED_TRACE(c.name + " " + std::string(c.args.value_or("<bytes>")));
    EXPECT_TRUE(out.handled);
    // Has to be an ASSERT: with no answer, an EXPECT would carry on and index an empty vector. It
    // also ends the whole test, so the rows after a failing one are not run.
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_FALSE(out.answers[0].ok);
    EXPECT_EQ(out.answers[0].value, json(c.refusal));
    EXPECT_TRUE(host.calls.empty());
  }
}

TEST(Dispatcher, RunsTheBodyWithTheArgumentsItRead) {
  struct Case {
    std::string name;
    std::string_view args;
    std::string body;
    // A row with nullptr expects JSON null, which is the answer for a body that returns nothing.
    json answer;
  } cases[] = {
      {"save_float_ball", R"({"x":10,"y":3,"z":1})", "save_float_ball 10 3", nullptr},
      {"save_float_ball", R"({"y":-2147483648,"x":2147483647})", "save_float_ball 2147483647 -2147483648", nullptr},
      {"set_float_glass", R"({"enabled":false})", "set_float_glass false", true},
      {"set_float_glass", R"({"enabled":true,"other":"x"})", "set_float_glass true", true},
      {"save_auth_cache", R"({"refreshToken":"r","account":"a","token":"t"})", "save_auth_cache t|a|r", true},
      {"save_auth_cache", R"({"token":"","account":"","refreshToken":""})", "save_auth_cache ||", true},
      {"append_log_lines", R"({"date":"20260304","lines":["a","b"]})", "append_log_lines 20260304 [a,b]", true},
      {"append_log_lines", R"({"date":"2026-03-04","lines":[]})", "append_log_lines 2026-03-04 []", true},
      {"set_tray_todos", R"({"todos":[[7,"A"],{"id":-5,"label":"b:c","x":1}]})", "set_tray_todos 7:A -5:b:c", true},
      {"set_tray_todos", R"({"todos":[]})", "set_tray_todos", true},
      {"read_cat_file", R"({"rel":"manifest.json"})", "read_cat_file manifest.json", json::array({0, 123, 255})},
      {"download_cat_pack",
       R"({"baseUrl":"https://h/","token":"t","tenantId":"1","manifest":"{}","files":[{"name":"a.png","size":3,"sha256":"ab","x":1},["b",0,""]],"keep":["k"]})",
       "download_cat_pack https://h/|t|1|{} [a.png:3:ab,b:0:,] [k,]", "/pack"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    Outcome out = call(host, c.name, c.args);
    SCOPED_TRACE(c.name + " " + std::string(c.args));
    EXPECT_TRUE(out.handled);
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_TRUE(out.answers[0].ok);
    EXPECT_EQ(out.answers[0].value, c.answer);
    // Comparing with a list of one shows that the body ran once and that no other body ran.
    EXPECT_EQ(host.calls, std::vector<std::string>{c.body});
  }
}

// A body that returns false still resolves the call, and the page gets false as its value.
// Rejection is kept for unreadable arguments, thrown exceptions and failed reads, so the page can
// tell the cases apart.
TEST(Dispatcher, AnswersTheBodysFailureAsItsResultNotAsARefusal) {
  FakeHost host;
  host.saved = false;
  host.glass = false;
  host.appended = false;
  // The list takes its element type from the first entry, which is why just that one spells out
  // its pair; the braced entries after it convert to the same type.
  for (const auto& [name, args] : {std::pair<std::string, std::string_view>{
                                       "save_auth_cache", R"({"token":"t","account":"a","refreshToken":"r"})"},
                                   {"set_float_glass", R"({"enabled":true})"},
                                   {"append_log_lines", R"({"date":"x","lines":[]})"}}) {
    Outcome out = call(host, name, args);
    ASSERT_EQ(out.answers.size(), 1u) << name;
    EXPECT_TRUE(out.answers[0].ok) << name;
    EXPECT_EQ(out.answers[0].value, json(false)) << name;
  }
}

// A failed read rejects with the body's own text and nothing around it, unlike a thrown exception,
// whose text gets the command name in front.
TEST(Dispatcher, AnswersAReadFailureAsARefusalWithItsText) {
  FakeHost host;
  Outcome out = call(host, "read_cat_file", R"({"rel":"assets/x.png"})");
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_FALSE(out.answers[0].ok);
  EXPECT_EQ(out.answers[0].value, json("pack missing"));
}

// Eleven commands run with five payloads each, 55 dispatches in all. A bytes payload or an array
// leads to a refusal only when an argument is read from it, and these commands read none.
TEST(Dispatcher, CommandsWithoutArgumentsIgnoreWhateverPayloadTheyGet) {
  const char* names[] = {"quit_app",       "read_logs",         "cursor_pos",      "export_logs",
                         "updater_target", "load_float_ball",   "load_auth_cache", "cat_pack_base",
                         "show_cat_menu",  "cat_open_settings", "cat_hide_window"};
  const std::optional<std::string_view> payloads[] = {"{}", R"({"unrelated":1})", "[1,2]", "null", kBytes};
  for (const char* name : names) {
    for (const auto& payload : payloads) {
      FakeHost host;
      Outcome out = call(host, name, payload);
      SCOPED_TRACE(std::string(name) + " " + std::string(payload.value_or("<bytes>")));
      EXPECT_TRUE(out.handled);
      ASSERT_EQ(out.answers.size(), 1u);
      EXPECT_TRUE(out.answers[0].ok);
      EXPECT_EQ(host.calls, std::vector<std::string>{name});
    }
  }
}

// Covers the result shapes. A body without a result and an empty optional both become null, but an
// empty string stays an empty string. A cursor position is an object with x and y, while a ball
// position is an array of two numbers.
TEST(Dispatcher, EncodesEachKindOfResult) {
  struct Case {
    std::string name;
    // Runs on the row's own new host, so a field changed in one row cannot leak into the next.
    std::function<void(FakeHost&)> setup;
    json answer;
  } cases[] = {
      {"quit_app", [](FakeHost&) {}, nullptr},
      {"read_logs", [](FakeHost&) {}, "===== tidlo-20260301.log =====\nx\n\n"},
      {"read_logs", [](FakeHost& h) { h.logs = ""; }, ""},
      {"cursor_pos", [](FakeHost&) {}, json{{"x", 5}, {"y", -7}}},
      {"cursor_pos", [](FakeHost& h) { h.cursor.reset(); }, nullptr},
      {"export_logs", [](FakeHost&) {}, "/home/u/Downloads/tidlo-logs-1.txt"},
      {"export_logs", [](FakeHost& h) { h.export_path.reset(); }, nullptr},
      {"updater_target", [](FakeHost&) {}, "linux-x86_64"},
      {"load_float_ball", [](FakeHost&) {}, json::array({12, -34})},
      {"load_float_ball", [](FakeHost& h) { h.ball.reset(); }, nullptr},
      {"load_auth_cache", [](FakeHost&) {}, json{{"token", "t"}, {"account", "a"}, {"refresh_token", "r"}}},
      {"load_auth_cache",
       [](FakeHost& h) {
         // A cache of three empty strings is still a record and has to come back as an object.
         // Null is for a cache that is not there, as in the next row.
         h.cache = AuthCache{"", "", ""};
       },
       json{{"token", ""}, {"account", ""}, {"refresh_token", ""}}},
      {"load_auth_cache", [](FakeHost& h) { h.cache.reset(); }, nullptr},
      {"show_cat_menu", [](FakeHost&) {}, true},
      {"show_cat_menu", [](FakeHost& h) { h.cat_menu_shown = false; }, false},
      {"cat_open_settings", [](FakeHost&) {}, nullptr},
      {"cat_hide_window", [](FakeHost&) {}, nullptr},
  };
  for (const auto& c : cases) {
    FakeHost host;
    c.setup(host);
    Outcome out = call(host, c.name, "{}");
    SCOPED_TRACE(c.name);
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_TRUE(out.answers[0].ok);
    EXPECT_EQ(out.answers[0].value, c.answer);
  }
}

// Compares the raw text, because the parsed value sorts its members and would hide a change of
// order. Sorted by name, `account` would come first instead of `token`.
TEST(Dispatcher, AnswersTheSignInCacheWithItsMembersInOrder) {
  FakeHost host;
  Outcome out = call(host, "load_auth_cache", "{}");
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].text, R"({"token":"t","account":"a","refresh_token":"r"})");
}

// The exception must not get past the dispatcher. It turns into a single rejection made of the
// command name and the exception's text, and the command still counts as handled.
TEST(Dispatcher, AnswersABodyThatThrowsWithOneRefusal) {
  FakeHost host;
  host.fail_reading_logs = true;
  Outcome out = call(host, "read_logs", "{}");
  EXPECT_TRUE(out.handled);
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_FALSE(out.answers[0].ok);
  EXPECT_EQ(out.answers[0].value, json("command read_logs failed: boom"));
}

// Calls `encode` without a dispatch and checks the exact text. The strings hold a quote, a
// backslash and a line break, each of which must come out escaped.
TEST(CommandAnswers, KeepRecordMembersInTheirDocumentedOrder) {
  EXPECT_EQ(app::encode(std::optional<AuthCache>(AuthCache{"t\"1", "a\\", "r\n"})).dump(),
            R"({"token":"t\"1","account":"a\\","refresh_token":"r\n"})");
  EXPECT_EQ(app::encode(std::optional<CursorPos>(CursorPos{-1, 11})).dump(), R"({"x":-1,"y":11})");
  EXPECT_EQ(app::encode(std::optional<BallPosition>(BallPosition{-1440, 87})).dump(), "[-1440,87]");
  EXPECT_EQ(app::encode(std::optional<std::string>()).dump(), "null");
}

// The values 128 and 255 would turn negative if the bytes were read as signed. An empty list gives
// `[]`, not null.
TEST(CommandAnswers, EncodeBytesAsOneNumberEachInOrder) {
  EXPECT_EQ(app::encode(std::vector<std::uint8_t>{}).dump(), "[]");
  EXPECT_EQ(app::encode(std::vector<std::uint8_t>{0, 255, 7, 128}).dump(), "[0,255,7,128]");
}

// A deferred call has to own what it needs, since the work ends after the dispatch has returned.
// The inner block destroys the payload and the invocation before the worker starts, so a kept
// pointer to either would dangle.
TEST(DeferredCall, ReadsAndAnswersFromAnotherThreadAfterTheDispatchReturned) {
  auto responder = std::make_shared<FakeResponder>();
  // An optional, so that it can be declared out here and still be filled inside the block, where
  // the invocation exists.
  std::optional<app::DeferredCall> deferred;
  {
    json payload = json::parse(R"({"keep":["a","b"]})");
    framework::Invocation inv;
    inv.name = "later";
    inv.args = &payload;
    inv.responder = responder;
    deferred.emplace(inv);
  }  // the page's payload is gone here, as after a real dispatch
  // The worker gets its own copy, so copies must carry the payload and the responder too. The
  // captured copy is const, so both reading and answering have to work on a const call.
  std::thread worker([call = *deferred] {
    framework::ArgReader args = call.arguments();
    auto keep = args.strings("keep");
    auto missing = args.string("baseUrl");
    // The answer joins both reads: the size 2 proves that the list arrived, the error that the
    // missing key was noticed. If either read goes wrong nothing is answered, and the count below
    // fails.
    if (keep && !missing) call.answer({false, args.error() + " after " + std::to_string(keep->size())});
  });
  // The join comes before the answers are read, so the worker is done by then.
  worker.join();
  auto answers = responder->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].value, json("invalid args `baseUrl` for command `later`: command later missing required key "
                                   "baseUrl after 2"));
}

// The copy has to keep the flag as well as the arguments. If it were lost, the error would speak
// of a missing key instead of a bytes payload. No responder is set, as nothing is answered here.
TEST(DeferredCall, KeepsABytesPayloadABytesPayload) {
  framework::Invocation inv;
  inv.name = "later";
  inv.bytes_payload = true;
  app::DeferredCall call(inv);
  framework::ArgReader args = call.arguments();
  EXPECT_EQ(args.string("rel"), std::nullopt);
  EXPECT_EQ(args.error(),
            "invalid args `rel` for command `later`: command later expected a value for key rel but the IPC call "
            "used a bytes payload");
}

// Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3; rounding to even
// would give 2 and -2, and adding a half before rounding down would give -2 for the negative one.
// Values outside the range stop at its ends: 2147483647.5 rounds to 2147483648, one too many, and
// becomes the maximum. The infinities clamp in the same way.
TEST(RoundToI32, RoundsHalvesAwayFromZeroAndClamps) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {
      {100.5, 101},
      {200.4, 200},
      {-0.5, -1},
      {10.5, 11},
      {2.5, 3},
      {-2.5, -3},
      {-0.4, 0},
      {0.0, 0},
      {-1919.6, -1920},
      {3e9, kMax},
      {-3e9, kMin},
      {2147483647.4, kMax},
      {2147483647.5, kMax},
      {-2147483648.5, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(app::round_to_i32(c.in), c.out) << c.in;
  // NaN has no nearest integer and no end to clamp to, so the result is empty.
  EXPECT_EQ(app::round_to_i32(std::nan("")), std::nullopt);
}

}  // namespace
