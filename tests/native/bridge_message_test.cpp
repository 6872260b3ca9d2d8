// The bounded reader of the page's calls: names kept, deep, long and ill-formed arguments refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/bridge_message.h"

namespace {

using framework::BridgeMessage;
using framework::read_bridge_message;
using nlohmann::json;

// The arguments are pasted in as raw JSON text and the name is not escaped. That lets a test pass
// ill-formed bytes, lone surrogates or extreme nesting that a JSON library might refuse to
// produce.
std::string message(std::string_view cmd, std::string_view args) {
  return R"({"n":"k1","cmd":")" + std::string(cmd) + R"(","args":)" + std::string(args) + "}";
}

// `levels` arrays or objects inside each other, the outermost included.
std::string nested(int levels, bool arrays) {
  // An object level needs a value inside, so the innermost one holds 1, while the innermost array
  // stays empty: two levels give {"a":{"a":1}} or [[]].
  std::string open = arrays ? "[" : R"({"a":)", close = arrays ? "]" : "}";
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += arrays ? "" : "1";
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// One message that must be refused, with the name and the exact refusal text expected for it. The
// name is empty where it cannot be decoded itself, and the refusal then leaves it out.
struct Refused {
  const char* what;
  std::string text;
  std::string name;  // as recovered
  std::string refusal;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short label in place
// of the structure, whose text may be a million levels deep.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.what; }

class RefusedMessage : public testing::TestWithParam<Refused> {};

// Even a refused message must yield its nonce, whatever is wrong with the rest. The arguments are
// reset to an empty object, so no partly parsed content gets through.
TEST_P(RefusedMessage, NamesTheCommandAndDropsTheArguments) {
  const Refused& c = GetParam();
  BridgeMessage m = read_bridge_message(c.text);
  EXPECT_EQ(m.nonce, "k1");
  EXPECT_EQ(m.name, c.name);
  EXPECT_EQ(m.refusal, c.refusal);
  EXPECT_EQ(m.args, json::object());
  EXPECT_FALSE(m.bytes);
}

const std::string kNotUnicode = "Command save_auth_cache refused: its arguments are not valid Unicode";
// The command name is part of the text, so this constant fits only messages sent as
// plugin:event|emit.
const std::string kTooDeep = "Command plugin:event|emit refused: its arguments are nested more than 128 levels deep";

// The surrogate rows cover a high half without a low one, a low half alone, and both positions
// where a string can occur, key and value. 129 is the first depth over the limit; the far deeper
// rows would threaten the stack of a reader that recurses once per level.
INSTANTIATE_TEST_SUITE_P(
    Bridge, RefusedMessage,
    testing::Values(
        Refused{"lone high surrogate", message("save_auth_cache", R"({"token":"a\ud800b"})"), "save_auth_cache",
                kNotUnicode},
        Refused{"lone low surrogate", message("save_auth_cache", R"({"token":"\udc00"})"), "save_auth_cache",
                kNotUnicode},
        Refused{"high surrogate before a letter", message("save_auth_cache", R"({"token":"\ud800\u0041"})"),
                "save_auth_cache", kNotUnicode},
        Refused{"surrogate at the end of the text", message("save_auth_cache", R"({"token":"x\ud83d"})"),
                "save_auth_cache", kNotUnicode},
        Refused{"surrogate in a key", message("save_auth_cache", R"({"\ud800":1})"), "save_auth_cache", kNotUnicode},
        Refused{"surrogate deep in a list", message("save_auth_cache", R"({"a":[[{"b":["\udfff"]}]]})"),
                "save_auth_cache", kNotUnicode},
        Refused{"raw byte that is not UTF-8", message("save_auth_cache", "{\"token\":\"\xff\"}"), "save_auth_cache",
                kNotUnicode},
        Refused{"surrogate in the name", R"({"n":"k1","cmd":"quit\ud800","args":{}})", "",
                "Command refused: its name is not valid Unicode"},
        Refused{"surrogate in the name, given last", R"({"args":{"a":[1]},"n":"k1","cmd":"\udc00quit"})", "",
                "Command refused: its name is not valid Unicode"},
        Refused{"129 objects", message("plugin:event|emit", nested(129, false)), "plugin:event|emit", kTooDeep},
        Refused{"129 arrays", message("plugin:event|emit", nested(129, true)), "plugin:event|emit", kTooDeep},
        Refused{"30000 objects", message("plugin:event|emit", nested(30000, false)), "plugin:event|emit", kTooDeep},
        Refused{"a million arrays", message("plugin:event|emit", nested(1000000, true)), "plugin:event|emit",
                kTooDeep}),
    [](const testing::TestParamInfo<Refused>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "129 objects" becomes
      // 129_objects; two labels must not become equal this way. The cast is needed because isalnum
      // is undefined for negative char values.
      for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The engine hands the message over with its members in any order.
TEST(BridgeMessage, FindsNonceAndNameInAnyMemberOrder) {
  struct Case {
    // In the last row brackets and a comma stand inside strings, as in "a,b}" and "]". Counting
    // brackets without tracking quotes would end the arguments too early and lose the members
    // after them.
    std::string args, refusal;
  } cases[] = {
      {R"({"token":"\ud800"})", kNotUnicode},
      {nested(129, false), "Command save_auth_cache refused: its arguments are nested more than 128 levels deep"},
      {R"({"token":"t","list":[1,"a,b}",{"c":"]"}]})", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> members = {R"("n" : "k1")", R"("cmd":"save_auth_cache")", R"("args": )" + c.args};
    // next_permutation visits all orders only when it starts from the sorted one; three members
    // give six messages per case.
    std::sort(members.begin(), members.end());
    do {
      std::string text = "{ " + members[0] + " ,\n" + members[1] + "," + members[2] + " }";
      BridgeMessage m = read_bridge_message(text);
      EXPECT_EQ(m.nonce, "k1") << text;
      EXPECT_EQ(m.name, "save_auth_cache") << text;
      EXPECT_EQ(m.refusal, c.refusal) << text;
    } while (std::next_permutation(members.begin(), members.end()));
  }
}

TEST(BridgeMessage, ReadsAWellFormedCall) {
  // The two escapes form one surrogate pair, U+1F600, which arrives as the four UTF-8 bytes
  // expected below.
  BridgeMessage m = read_bridge_message(message("save_auth_cache", R"({"token":"t\ud83d\ude00","account":"a"})"));
  EXPECT_EQ(m.nonce, "k1");
  EXPECT_EQ(m.name, "save_auth_cache");
  EXPECT_EQ(m.refusal, "");
  EXPECT_EQ(m.args, (json{{"token", "t\xF0\x9F\x98\x80"}, {"account", "a"}}));
  EXPECT_FALSE(m.bytes);
}

// The outermost value of the arguments counts as level one and the envelope around it does not
// count, so 128 is accepted here and 129 refused above.
TEST(BridgeMessage, AcceptsArgumentsUpTo128LevelsDeep) {
  for (bool arrays : {false, true}) {
    std::string args = nested(128, arrays);
    BridgeMessage m = read_bridge_message(message("plugin:event|emit", args));
    EXPECT_EQ(m.refusal, "") << arrays;
    EXPECT_EQ(m.args, json::parse(args)) << arrays;
  }
}

TEST(BridgeMessage, ArgumentsDefaultToAnEmptyObjectAndBytesAreNoted) {
  BridgeMessage none = read_bridge_message(R"({"n":"k1","cmd":"quit_app"})");
  EXPECT_EQ(none.args, json::object());
  EXPECT_FALSE(none.bytes);
  // Bytes sent beside the command set a mark and are no reason for refusal.
  BridgeMessage bytes = read_bridge_message(R"({"n":"k1","cmd":"read_cat_file","bytes":[1,2,3]})");
  EXPECT_TRUE(bytes.bytes);
  EXPECT_EQ(bytes.name, "read_cat_file");
  EXPECT_EQ(bytes.refusal, "");
}

TEST(BridgeMessage, LengthIsBoundedWhileTheNameIsKept) {
  const std::string head = R"({"n":"k1","cmd":"append_log_lines","args":{"date":"2024-01-01","lines":[")";
  const std::string tail = R"("]}})";
  // The filler is sized so that head, filler and tail together hit the limit exactly. The bound
  // therefore covers the whole message, envelope included, although the refusal speaks of the
  // arguments.
  std::string fits = head + std::string(framework::kMaxMessageBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(fits.size(), framework::kMaxMessageBytes);
  BridgeMessage ok = read_bridge_message(fits);
  EXPECT_EQ(ok.refusal, "");
  EXPECT_EQ(ok.args["lines"][0].get_ref<const std::string&>().size(), fits.size() - head.size() - tail.size());

  // One byte more is enough for refusal. Nonce and name must still be recovered from the overlong
  // text, so that the refusal can be tied to its call.
  std::string over = head + std::string(framework::kMaxMessageBytes - head.size() - tail.size() + 1, 'x') + tail;
  BridgeMessage refused = read_bridge_message(over);
  EXPECT_EQ(refused.nonce, "k1");
  EXPECT_EQ(refused.name, "append_log_lines");
  EXPECT_EQ(refused.refusal, "Command append_log_lines refused: its arguments are longer than 16 MiB");
  EXPECT_EQ(refused.args, json::object());
}

TEST(BridgeMessage, MessagesWithoutAnEnvelopeGiveNoNameAndNoNonce) {
  // Members of the wrong type, such as a number for "n" or a list for "cmd", count as absent. The
  // refusal stays empty as well, so a caller has to look at the name to notice such a message.
  for (const char* text : {"null", "[\"k1\",\"quit_app\"]", "\"quit_app\"", R"({"n":1,"cmd":["quit_app"]})"}) {
    BridgeMessage m = read_bridge_message(text);
    EXPECT_EQ(m.nonce, "") << text;
    EXPECT_EQ(m.name, "") << text;
    EXPECT_EQ(m.refusal, "") << text;
  }
  // Members of nested objects are not the envelope's.
  BridgeMessage inner = read_bridge_message(R"({"args":{"n":"k1","cmd":"quit_app"}})");
  EXPECT_EQ(inner.nonce, "");
  EXPECT_EQ(inner.name, "");
}

// Nonce and name arrive as separate JSON texts, which is why the literals include the quotes. A
// null nonce or a name with a lone surrogate becomes an empty string, and the refusal then omits
// the name.
TEST(BridgeMessage, AnUnconvertibleMessageKeepsItsNameAndIsRefused) {
  BridgeMessage m = framework::read_unconvertible_message(R"("k1")", R"("set_tray_todos")");
  EXPECT_EQ(m.nonce, "k1");
  EXPECT_EQ(m.name, "set_tray_todos");
  EXPECT_EQ(m.refusal, "Command set_tray_todos refused: its arguments cannot be read");
  BridgeMessage nameless = framework::read_unconvertible_message("null", R"("\ud800")");
  EXPECT_EQ(nameless.nonce, "");
  EXPECT_EQ(nameless.name, "");
  EXPECT_EQ(nameless.refusal, "Command refused: its arguments cannot be read");
}

}  // namespace
