/*
 * Exercises the parsing, serializing and on-disk storage of a window state, which pairs a
 * main-window visibility flag with an optional ball position. Most tests are tables: each row
 * gives an input and the exact state or file text expected, and one loop runs them all. The parser
 * and serializer tests work purely on strings, while the fixture-based ones go through a folder
 * under a temporary root. There, each save reads what is stored, changes one field and writes both
 * back, so the tests check the field that was not being saved as closely as the one that was. The
 * last test runs the two kinds of save against each other from separate threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/window_state.h"
#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using app::BallPosition;
using app::WindowState;
using local_files_test::mode_of;
using local_files_test::read_text;
using local_files_test::write_text;

// Opens all the levels and then closes them, so nested_arrays(2) gives "[[]]" and the text is
// twice as long as the level count.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Both an object form and a positional array form are accepted. A missing flag reads as false and
// a missing position as none, and unknown keys are skipped. A known key with a wrong type, a
// repeated key or an extra array element rejects the whole text instead of just that field.
TEST(WindowStateParse, AcceptsOnlyTheStrictForms) {
  // Marks the rows the parser must refuse. This differs from WindowState{}, which is the result
  // for valid text that sets neither field.
  const std::optional<WindowState> none;
  struct Case {
    std::string text;
    std::optional<WindowState> expected;
  } cases[] = {
      {R"({"main_visible":true,"float_ball":[12,34]})", WindowState{true, BallPosition{12, 34}}},
      {R"({"float_ball":[-1440,87],"main_visible":false})", WindowState{false, BallPosition{-1440, 87}}},
      {R"({"main_visible":false,"float_ball":null})", WindowState{false, std::nullopt}},
      {R"({})", WindowState{}},
      {R"({"main_visible":true})", WindowState{true, std::nullopt}},
      {R"([true,[5,-7]])", WindowState{true, BallPosition{5, -7}}},
      {R"([])", WindowState{}},
      {R"([true])", WindowState{true, std::nullopt}},
      {R"([false,null])", WindowState{false, std::nullopt}},
      {R"({"note":{"a":[1,2,3]},"main_visible":true})", WindowState{true, std::nullopt}},
      {R"({"x":"s","y":1.5,"z":null,"w":[{"main_visible":1}],"main_visible":true})", WindowState{true, std::nullopt}},
      {" \t\r\n{ \"main_visible\" :\r\n true ,\t\"float_ball\" : [ 1 ,\n2 ] }\n\r\t ",
       WindowState{true, BallPosition{1, 2}}},
      {R"({"main\u005fvisible":true})", WindowState{true, std::nullopt}},  // keys compared unescaped
      {R"({"Main_visible":true})", WindowState{}},                         // and case-sensitively
      {R"({"float_ball":[-2147483648,2147483647]})", WindowState{false, BallPosition{-2147483648, 2147483647}}},
      {R"({"float_ball":[-0,0]})", WindowState{false, BallPosition{0, 0}}},
      {R"({"note":"\u00e9\ud83d\ude00"})", WindowState{}},

      {R"({"main_visible":1})", none},
      {R"({"main_visible":null})", none},
      {R"({"main_visible":"true"})", none},
      {R"({"float_ball":[1.5,2]})", none},
      {R"({"float_ball":[12.0,2]})", none},
      {R"({"float_ball":[1e3,2]})", none},
      {R"({"float_ball":["1",2]})", none},
      {R"({"float_ball":[1,2,3]})", none},
      {R"({"float_ball":[1]})", none},
      {R"({"float_ball":[]})", none},
      {R"({"float_ball":[[1],2]})", none},
      {R"({"float_ball":{"x":1,"y":2}})", none},
      {R"({"float_ball":false})", none},
      {R"({"float_ball":[2147483648,0]})", none},
      {R"({"float_ball":[-2147483649,0]})", none},
      {R"({"float_ball":[0,18446744073709551616]})", none},
      {R"([1e3,2])", none},
      {R"([true,[1,2],null])", none},
      {R"([true,null,1])", none},
      {R"([1,[1,2]])", none},
      {R"({"main_visible":true,"main_visible":false})", none},
      {R"({"float_ball":null,"float_ball":[1,2]})", none},
      {R"({"main_visible":true,"main\u005fvisible":true})", none},
      {R"({"main_visible":true} x)", none},
      {R"({"main_visible":true}{})", none},
      {"\xEF\xBB\xBF{\"main_visible\":true}", none},
      {R"("s")", none},
      {"null", none},
      {"true", none},
      {"5", none},
      {"", none},
      {" ", none},
      {"\f{}", none},  // only space, tab, LF and CR are blanks
      {"{}\v", none},
      {R"({"main_visible":true,})", none},
      {R"(/*c*/{"main_visible":true})", none},
      {"{\"note\":\"\xC3\"}", none},          // ill-formed UTF-8 inside a skipped string
      {"{\"note\":\"\xC0\xAF\"}", none},      // an overlong form
      {"{\"note\":\"\xED\xA0\x80\"}", none},  // an encoded surrogate
      {R"({"note":"\ud800"})", none},         // an escaped lone surrogate
      {"{\"main_visible\":true}\x80", none},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_window_state(c.text), c.expected) << c.text;
}

// The enclosing object counts as one level: 127 arrays inside it make 128 and pass, 128 arrays
// make 129 and fail. The last row would also fail for having a third array element.
TEST(WindowStateParse, LimitsNestingTo128LevelsCountingTheTopLevel) {
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {"{\"note\":" + nested_arrays(127) + "}", true},
      {"{\"note\":" + nested_arrays(128) + "}", false},
      {"{\"note\":" + nested_arrays(5000) + "}", false},
      {"[true,null," + nested_arrays(200) + "]", false},
  };
  // Prints the length instead of the text, since the 5000-level row is 10009 characters long.
  for (const auto& c : cases) EXPECT_EQ(app::parse_window_state(c.text).has_value(), c.parses) << c.text.size();
}

TEST(WindowStateSerialize, WritesTheCompactFormThatReadsBack) {
  struct Case {
    WindowState state;
    std::string text;
  } cases[] = {
      {{true, BallPosition{12, 34}}, R"({"main_visible":true,"float_ball":[12,34]})"},
      {{false, std::nullopt}, R"({"main_visible":false,"float_ball":null})"},
      {{false, BallPosition{-1440, 87}}, R"({"main_visible":false,"float_ball":[-1440,87]})"},
      {{true, BallPosition{-2147483648, 2147483647}}, R"({"main_visible":true,"float_ball":[-2147483648,2147483647]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::serialize_window_state(c.state), c.text);
    // Parsing the expected text again shows that the written form loses nothing, including a null
    // position and both 32-bit extremes.
    EXPECT_EQ(app::parse_window_state(c.text), c.state) << c.text;
  }
}

class WindowStateFile : public local_files_test::TempDirTest {
 protected:
  // Nothing creates this folder up front, so a test that skips store() starts without it and the
  // save has to make it.
  fs::path dir() const { return root() / "share" / "cn.velqo.tidloapp"; }
  fs::path file() const { return dir() / "window-state.json"; }
  void store(std::string_view text) {
    fs::create_directories(dir());
    write_text(file(), text);
  }
};

// With no file or a rejected one, the flag becomes true, although the parser reads a missing flag
// as false. A valid stored false is kept, and the array form is rewritten as an object.
TEST_F(WindowStateFile, SaveFloatBallStartsFromVisibleWhenNothingValidIsStored) {
  struct Case {
    std::optional<std::string> stored;
    std::int32_t x, y;
    std::string expected;
  } cases[] = {
      {std::nullopt, 100, -20, R"({"main_visible":true,"float_ball":[100,-20]})"},
      {"not json", 1, 2, R"({"main_visible":true,"float_ball":[1,2]})"},
      {R"({"main_visible":1})", 1, 2, R"({"main_visible":true,"float_ball":[1,2]})"},
      {R"({"main_visible":false,"float_ball":null})", 5, 6, R"({"main_visible":false,"float_ball":[5,6]})"},
      {R"({"main_visible":false,"float_ball":[9,9]})", -2147483648, 7,
       R"({"main_visible":false,"float_ball":[-2147483648,7]})"},
      {" [ false ] ", 3, 4, R"({"main_visible":false,"float_ball":[3,4]})"},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file, which would otherwise supply the flag for a row that expects
    // none stored.
    fs::remove_all(dir());
    if (c.stored) store(*c.stored);
    EXPECT_TRUE(app::save_float_ball(dir(), c.x, c.y));
    EXPECT_EQ(read_text(file()), c.expected) << c.expected;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(app::load_float_ball(dir()), (BallPosition{c.x, c.y}));
  }
}

// A stored position survives only if the whole file parses: [-1440,87] is carried over, but
// [1.5,2] makes the file invalid and the result is null.
TEST_F(WindowStateFile, SaveMainVisibleKeepsThePositionAndReplacesAnythingInvalid) {
  struct Case {
    std::optional<std::string> stored;
    bool visible;
    std::string expected;
  } cases[] = {
      {std::nullopt, true, R"({"main_visible":true,"float_ball":null})"},
      {std::nullopt, false, R"({"main_visible":false,"float_ball":null})"},
      {R"({"main_visible":true,"float_ball":[-1440,87]})", false, R"({"main_visible":false,"float_ball":[-1440,87]})"},
      {"{\n  \"float_ball\": [ 3, 4 ],\n  \"main_visible\": false\n}\n", true,
       R"({"main_visible":true,"float_ball":[3,4]})"},
      {"{oops", true, R"({"main_visible":true,"float_ball":null})"},
      {R"({"float_ball":[1.5,2]})", false, R"({"main_visible":false,"float_ball":null})"},
      {"", true, R"({"main_visible":true,"float_ball":null})"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    // No value means no file at all, while the row with "" stores an empty file; both must end in
    // a null position.
    if (c.stored) store(*c.stored);
    EXPECT_TRUE(app::save_main_visible(dir(), c.visible));
    EXPECT_EQ(read_text(file()), c.expected) << c.expected;
  }
}

TEST_F(WindowStateFile, CreatesAPrivateFolderAndAnOrdinaryFile) {
  // Stops here on failure, because the mode checks need the folder and file to exist.
  ASSERT_TRUE(app::save_main_visible(dir(), true));
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(file()), 0644u);
}

TEST_F(WindowStateFile, LoadsNothingFromMissingInvalidOrUnresolvableFiles) {
  // Must run before the first store(), while the folder is still missing.
  EXPECT_EQ(app::load_window_state(dir()), std::nullopt);
  EXPECT_EQ(app::load_window_state(fs::path()), std::nullopt);
  EXPECT_FALSE(app::save_main_visible(fs::path(), true));
  EXPECT_FALSE(app::save_float_ball(fs::path(), 1, 2));
  store(R"({"main_visible":true})");
  EXPECT_EQ(app::load_window_state(dir()), (WindowState{true, std::nullopt}));
  // The file is valid but has no position, so the state loads and the position does not.
  EXPECT_EQ(app::load_float_ball(dir()), std::nullopt);
  store(R"([true,[1,2]])");
  EXPECT_EQ(app::load_float_ball(dir()), (BallPosition{1, 2}));
  // Same array as the previous file behind a byte order mark, so a result here would mean the mark
  // was skipped or the old content was still being returned.
  store("\xEF\xBB\xBF[true,[1,2]]");
  EXPECT_EQ(app::load_window_state(dir()), std::nullopt);
  EXPECT_EQ(app::load_float_ball(dir()), std::nullopt);
}

TEST_F(WindowStateFile, ReportsAFolderThatCannotBeCreated) {
  // The folder path runs through a regular file: nothing can be created there, even as root.
  write_text(root() / "file", "");
  EXPECT_FALSE(app::save_main_visible(root() / "file" / "app", false));
  EXPECT_FALSE(app::save_float_ball(root() / "file" / "app", 1, 2));
}

TEST_F(WindowStateFile, ConcurrentWritersLoseNeitherField) {
  // Seeds a position before the threads start; otherwise the first flag save could leave it null
  // and be counted as a loss.
  ASSERT_TRUE(app::save_float_ball(dir(), 0, 0));
  constexpr int kRounds = 150;
  std::atomic<int> ball_written{0};
  // Needs no atomic: only the second thread changes it, and it is read after the join.
  int lost = 0;
  std::thread balls([&] {
    for (int i = 1; i <= kRounds; ++i) {
      app::save_float_ball(dir(), i, -i);
      // Published only after the save returns, so a value of n means position n has already been
      // stored.
      ball_written.store(i);
    }
  });
  std::thread shows([&] {
    for (int i = 1; i <= kRounds; ++i) {
      app::save_main_visible(dir(), i % 2 == 0);
      // The stored position only ever grows; a writer working from a stale read would shrink it.
      int written = ball_written.load();
      // The counter is read before the file. In the opposite order the other thread could advance
      // in between and make a good file look stale.
      std::optional<WindowState> now = app::load_window_state(dir());
      // With 40 published, a stored 40 or 41 is fine, but 39 means a flag save put back an old
      // position.
      if (!now || !now->float_ball || now->float_ball->first < written) ++lost;
    }
  });
  balls.join();
  shows.join();
  EXPECT_EQ(lost, 0);
  // The last flag round is 150, which is even, so the flag ends true beside the position (150,
  // -150).
  EXPECT_EQ(app::load_window_state(dir()), (WindowState{true, BallPosition{kRounds, -kRounds}}));
}

}  // namespace
