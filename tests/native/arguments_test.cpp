/*
 * Feeds small JSON payloads to ArgReader and compares either the value read or the exact wording
 * of the refusal. The table tests go through check_table, which hands each row to read_one; that
 * wraps the text under key "v", reads it with a new reader and strips the common prefix from the
 * error. The other tests build readers directly, to check what carries over between calls, how
 * nested keys are named and how missing keys differ from bad values. Messages are matched word for
 * word, so a change of wording in the reader has to be made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arguments.h"
#include "framework/arguments.h"

namespace app {

// These printers sit in namespace app because GoogleTest finds them by argument-dependent lookup;
// elsewhere a failed comparison would not use them.
void PrintTo(const TrayTodo& t, std::ostream* os) { *os << "{" << t.id << ", \"" << t.label << "\"}"; }
void PrintTo(const PackFile& f, std::ostream* os) {
  *os << "{\"" << f.name << "\", " << f.size << ", \"" << f.sha256 << "\"}";
}

}  // namespace app

namespace {

using app::PackFile;
using app::TrayTodo;
using framework::ArgReader;
using nlohmann::json;

// The reason part of a refusal.
struct Reason {
  // A type of its own keeps a refusal apart from a value when T is std::string: the text "a" as a
  // value and "a" as a reason compare unequal.
  std::string text;
  bool operator==(const Reason&) const = default;
};

void PrintTo(const Reason& r, std::ostream* os) { *os << "refusal: " << r.text; }

// Has to agree with the key "v" and the command name "cmd" that read_one uses, since its length is
// what gets cut from each error.
constexpr std::string_view kPrefix = "invalid args `v` for command `cmd`: ";

// Reads key "v" of the object {"v": <value_text>}: the value, or the reason of the refusal.
template <class T>
using Read = std::function<std::optional<T>(ArgReader&, std::string_view key)>;

// Runs one read and folds both outcomes into a variant, so that a row can expect either. The
// reader's success flag and the prefix of its error are checked on the way.
template <class T>
std::variant<T, Reason> read_one(std::string_view value_text, const Read<T>& read) {
  // Splicing the text in before parsing lets the JSON parser decide the number type, so 3.0
  // arrives as a float and 3 as an integer.
  json payload = json::parse("{\"v\":" + std::string(value_text) + "}");
  ArgReader reader("cmd", &payload);
  std::optional<T> value = read(reader, "v");
  if (value) {
    EXPECT_TRUE(reader.ok());
    return *value;
  }
  const std::string& error = reader.error();
  EXPECT_TRUE(error.starts_with(kPrefix)) << error;
  // substr throws when its start lies past the end. The min turns an error shorter than the prefix
  // into an empty reason, so the row fails by comparison instead.
  return Reason{error.substr(std::min(error.size(), kPrefix.size()))};
}

template <class T>
struct Case {
  std::string_view value;
  std::variant<T, Reason> expected;  // the value read, or the reason of the refusal
};

template <class T>
void check_table(const std::vector<Case<T>>& cases, const Read<T>& read) {
  // Each row needs a new reader, because one that has refused an argument reads nothing more.
  for (const auto& c : cases) EXPECT_EQ(read_one<T>(c.value, read), c.expected) << c.value;
}

TEST(ArgReader, ReadsOnlyStringsAsStrings) {
  // The type is spelled out because it cannot be deduced from a braced list and a member function
  // pointer. The pointer fits Read<T> since std::function calls it on the ArgReader passed first.
  check_table<std::string>(
      {
          {R"("a")", std::string("a")},
          {R"("")", std::string("")},
          {R"("say \"hi\"")", std::string("say \"hi\"")},
          {"null", Reason{"invalid type: null, expected a string"}},
          {"5", Reason{"invalid type: integer 5, expected a string"}},
          {"-1.5", Reason{"invalid type: floating point -1.5, expected a string"}},
          {"true", Reason{"invalid type: boolean true, expected a string"}},
          {R"(["a"])", Reason{"invalid type: array, expected a string"}},
          {"{}", Reason{"invalid type: object, expected a string"}},
      },
      &ArgReader::string);
}

// Nothing is coerced: 0, 1 and the string "false" are refused like any other wrong type.
TEST(ArgReader, ReadsOnlyTrueAndFalseAsBooleans) {
  check_table<bool>(
      {
          {"true", true},
          {"false", false},
          {R"("false")", Reason{R"(invalid type: string "false", expected a boolean)"}},
          {"0", Reason{"invalid type: integer 0, expected a boolean"}},
          {"1", Reason{"invalid type: integer 1, expected a boolean"}},
          {"null", Reason{"invalid type: null, expected a boolean"}},
      },
      &ArgReader::boolean);
}

// A whole number outside the range is an "invalid value", while anything the parser stores as a
// float is an "invalid type", even 3.0 or 1e3. That is why 18446744073709551615 and the next
// integer get different messages: the first still fits an unsigned 64-bit integer, the second does
// not and becomes a double. The minimum is written as -2147483647 - 1 because 2147483648 does not
// fit an int before the minus sign is applied.
TEST(ArgReader, RefusesAFloatOrAnOutOfRangeNumberWhereAnI32IsExpected) {
  check_table<std::int32_t>(
      {
          {"0", 0},
          {"-0", 0},
          {"-7", -7},
          {"2147483647", 2147483647},
          {"-2147483648", -2147483647 - 1},
          {"10.5", Reason{"invalid type: floating point 10.5, expected i32"}},
          {"3.0", Reason{"invalid type: floating point 3.0, expected i32"}},
          {"1e3", Reason{"invalid type: floating point 1000.0, expected i32"}},
          {"2147483648", Reason{"invalid value: integer 2147483648, expected i32"}},
          {"-2147483649", Reason{"invalid value: integer -2147483649, expected i32"}},
          {"18446744073709551615", Reason{"invalid value: integer 18446744073709551615, expected i32"}},
          {"18446744073709551616", Reason{"invalid type: floating point 1.8446744073709552e+19, expected i32"}},
          {R"("5")", Reason{R"(invalid type: string "5", expected i32)"}},
          {"null", Reason{"invalid type: null, expected i32"}},
      },
      &ArgReader::int32);
}

// Elements are numbered from zero, and one bad element refuses the whole list: ["a",5] fails at
// element 1 and the readable "a" is not returned.
TEST(ArgReader, ReadsAListOfStringsOnlyWhenEveryElementIsAString) {
  using List = std::vector<std::string>;
  check_table<List>(
      {
          {"[]", List{}},
          {R"(["a","b"])", List{"a", "b"}},
          {R"(["a",5])", Reason{"invalid type: integer 5, expected a string at element 1"}},
          {R"([null])", Reason{"invalid type: null, expected a string at element 0"}},
          {R"("a")", Reason{R"(invalid type: string "a", expected an array)"}},
          {R"({"0":"a"})", Reason{"invalid type: object, expected an array"}},
          {"null", Reason{"invalid type: null, expected an array"}},
      },
      &ArgReader::strings);
}

// Both forms may be mixed in one list. In a pair the position decides the field, id first, and the
// length must be exactly 2; in an object the order is free and unknown members are ignored. A
// refusal gives the element, then the field once one is being read: the second entry with too
// large an id reports "at element 1, field `id`".
TEST(ArgReader, ReadsTrayTodosFromObjectsOrPairs) {
  using List = std::vector<TrayTodo>;
  check_table<List>(
      {
          {"[]", List{}},
          {R"([[7,"A"]])", List{{7, "A"}}},
          {R"([{"id":7,"label":"A"}])", List{{7, "A"}}},
          {R"([{"label":"A","id":7,"x":1}])", List{{7, "A"}}},
          {R"([[-5,""],{"id":9223372036854775807,"label":"B"}])", List{{-5, ""}, {9223372036854775807, "B"}}},
          {R"([[-9223372036854775808,"C"]])", List{{-9223372036854775807 - 1, "C"}}},
          {R"([[7]])", Reason{"invalid length 1, expected an array of 2 elements at element 0"}},
          {R"([[7,"A",1]])", Reason{"invalid length 3, expected an array of 2 elements at element 0"}},
          {R"([{"id":7}])", Reason{"missing field `label` at element 0"}},
          {R"([{"label":"A"}])", Reason{"missing field `id` at element 0"}},
          {R"([[1,"a"],{"id":9223372036854775808,"label":"A"}])",
           Reason{"invalid value: integer 9223372036854775808, expected i64 at element 1, field `id`"}},
          {R"([{"id":7.0,"label":"A"}])",
           Reason{"invalid type: floating point 7.0, expected i64 at element 0, field `id`"}},
          {R"([["7","A"]])", Reason{R"(invalid type: string "7", expected i64 at element 0, field `id`)"}},
          {R"([[7,null]])", Reason{"invalid type: null, expected a string at element 0, field `label`"}},
          {R"([[1,"a"],7])",
           Reason{"invalid type: integer 7, expected an object or an array of 2 elements at element 1"}},
          {R"({"id":7,"label":"A"})", Reason{"invalid type: object, expected an array"}},
      },
      [](ArgReader& r, std::string_view key) { return r.read(key, app::as_tray_todos); });
}

TEST(ArgReader, ReadsPackFilesFromObjectsOrTriples) {
  using List = std::vector<PackFile>;
  check_table<List>(
      {
          {R"([["a.png",10,"ab"]])", List{{"a.png", 10, "ab"}}},
          {R"([{"sha256":"ab","size":10,"name":"a.png","extra":[1]}])", List{{"a.png", 10, "ab"}}},
          {R"([["b",18446744073709551615,""]])", List{{"b", 18446744073709551615u, ""}}},
          {R"([["a.png",10,"ab","x"]])", Reason{"invalid length 4, expected an array of 3 elements at element 0"}},
          {R"([["a.png",10]])", Reason{"invalid length 2, expected an array of 3 elements at element 0"}},
          {R"([{"name":"a","size":-1,"sha256":"x"}])",
           Reason{"invalid value: integer -1, expected u64 at element 0, field `size`"}},
          {R"([["a",1.5,"x"]])", Reason{"invalid type: floating point 1.5, expected u64 at element 0, field `size`"}},
          {R"([{"name":"a","size":1}])", Reason{"missing field `sha256` at element 0"}},
          {R"([[1,1,"x"]])", Reason{"invalid type: integer 1, expected a string at element 0, field `name`"}},
          {R"(["a.png"])",
           Reason{R"(invalid type: string "a.png", expected an object or an array of 3 elements at element 0)"}},
      },
      [](ArgReader& r, std::string_view key) { return r.read(key, app::as_pack_files); });
}

// A payload that is not an object is reported as a missing key, not as a wrong type. The last row
// shows that key lookup is case-sensitive: "V" does not satisfy "v".
TEST(ArgReader, AnyPayloadButAnObjectLacksEveryKey) {
  for (const char* text : {"[1]", "[]", "null", "\"v\"", "5", "{}", R"({"V":1})"}) {
    json payload = json::parse(text);
    ArgReader reader("cmd", &payload);
    EXPECT_EQ(reader.int32("v"), std::nullopt) << text;
    EXPECT_EQ(reader.error(), "invalid args `v` for command `cmd`: command cmd missing required key v") << text;
  }
}

TEST(ArgReader, NamesTheBytesPayload) {
  // A null pointer means the call carried bytes. That differs from a JSON null payload, which is
  // reported as a missing key.
  ArgReader reader("read_cat_file", nullptr);
  EXPECT_EQ(reader.string("rel"), std::nullopt);
  EXPECT_EQ(reader.error(),
            "invalid args `rel` for command `read_cat_file`: command read_cat_file expected a value for key rel but "
            "the IPC call used a bytes payload");
}

// A command can read all its arguments in a row and check for failure once at the end, because the
// first refusal is kept.
TEST(ArgReader, StopsAtTheFirstArgumentThatCannotBeRead) {
  json payload = json::parse(R"({"a":"x","b":1,"c":"y","d":true})");
  ArgReader reader("cmd", &payload);
  EXPECT_EQ(reader.string("a"), "x");
  EXPECT_TRUE(reader.ok());
  EXPECT_EQ(reader.string("b"), std::nullopt);
  // Held as a copy, so the last check compares against the text as it was at this point.
  const std::string first = reader.error();
  EXPECT_EQ(first, "invalid args `b` for command `cmd`: invalid type: integer 1, expected a string");
  // Later arguments are not looked at, even readable ones, and the refusal keeps naming the first.
  EXPECT_EQ(reader.string("c"), std::nullopt);
  EXPECT_EQ(reader.boolean("missing"), std::nullopt);
  EXPECT_EQ(reader.error(), first);
}

// Integers and floats are both accepted. The largest unsigned value is rounded when it becomes a
// double, and the expected literal rounds to the same double, so exact comparison works.
TEST(ArgReader, ReadsAnyFiniteNumberAsANumber) {
  check_table<double>(
      {
          {"0", 0.0},
          {"-7", -7.0},
          {"2.5", 2.5},
          {"18446744073709551615", 18446744073709551615.0},
          {R"("5")", Reason{R"(invalid type: string "5", expected a number)"}},
          {"null", Reason{"invalid type: null, expected a number"}},
          {"true", Reason{"invalid type: boolean true, expected a number"}},
      },
      &ArgReader::number);
}

// An empty result has two meanings here: absent or null leaves the error empty, while a wrong type
// sets it. Callers must look at the error to tell them apart.
TEST(ArgReader, AnOptionalStringMayBeAbsentOrNullButNothingElse) {
  struct Row {
    std::string_view payload;
    std::optional<std::string> value;
    std::string error;
  } rows[] = {
      {R"({"v":"a"})", "a", ""},
      {R"({})", std::nullopt, ""},
      {R"({"v":null})", std::nullopt, ""},
      {R"({"v":5})", std::nullopt, "invalid args `v` for command `cmd`: invalid type: integer 5, expected a string"},
  };
  for (const auto& row : rows) {
    json payload = json::parse(row.payload);
    ArgReader reader("cmd", &payload);
    EXPECT_EQ(reader.optional_string("v"), row.value) << row.payload;
    EXPECT_EQ(reader.error(), row.error) << row.payload;
  }
}

TEST(ArgReader, AMemberObjectNamesItsArgumentsByTheirPath) {
  struct Row {
    std::string_view payload;
    std::optional<std::string> value;
    std::string error;
  } rows[] = {
      {R"({"o":{"k":"x"}})", "x", ""},
      {R"({"o":{"k":1}})", std::nullopt,
       "invalid args `o.k` for command `cmd`: invalid type: integer 1, expected a string"},
      {R"({"o":{}})", std::nullopt, "invalid args `o.k` for command `cmd`: command cmd missing required key o.k"},
      {R"({"o":[1]})", std::nullopt, "invalid args `o` for command `cmd`: invalid type: array, expected an object"},
      {R"({})", std::nullopt, "invalid args `o` for command `cmd`: command cmd missing required key o"},
  };
  for (const auto& row : rows) {
    json payload = json::parse(row.payload);
    ArgReader reader("cmd", &payload);
    // A reader comes back even when "o" is missing or is not an object. The failure is already
    // recorded by then, so the later read of "k" returns nothing and the error names `o`, not
    // `o.k`.
    ArgReader member = reader.object("o");
    EXPECT_EQ(member.string("k"), row.value) << row.payload;
    // The failure is the whole call's: both readers report it, and neither reads on.
    EXPECT_EQ(reader.error(), row.error) << row.payload;
    EXPECT_EQ(member.error(), row.error) << row.payload;
    if (!row.error.empty()) {
      EXPECT_EQ(reader.string("o"), std::nullopt) << row.payload;
    }
  }
}

// Asking has() about an absent key is not a failure, as value("b") still works after has("c")
// returned false. Calling value() on an absent key returns null and records a refusal, so that
// check comes last for this reader.
TEST(ArgReader, TellsWhetherAKeyIsThereWhateverItsValue) {
  json payload = json::parse(R"({"a":null,"b":[1]})");
  ArgReader reader("cmd", &payload);
  EXPECT_TRUE(reader.has("a"));
  EXPECT_TRUE(reader.has("b"));
  EXPECT_FALSE(reader.has("c"));
  // An assertion that stops the test, because the next line dereferences the pointer.
  ASSERT_NE(reader.value("b"), nullptr);
  EXPECT_EQ(*reader.value("b"), json::parse("[1]"));
  EXPECT_EQ(reader.value("c"), nullptr);
  EXPECT_EQ(reader.error(), "invalid args `c` for command `cmd`: command cmd missing required key c");
  EXPECT_FALSE(ArgReader("cmd", nullptr).has("a"));
}

}  // namespace
