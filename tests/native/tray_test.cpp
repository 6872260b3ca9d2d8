/*
 * Checks the tray's logic without a real tray: where the popover opens, how menu ids are read,
 * what the menu contains and when it is rebuilt. Placement and id parsing run from tables of
 * cases. The menu tests compare whole item lists and then feed the built ids back to the parser,
 * so the two sides cannot drift apart. The rebuild tests pass lists through a TraySignature into a
 * fake tray that can be told to fail.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/tray_menu.h"

namespace {

using app::PopoverPlace;
using app::TrayTodo;
using framework::MenuItem;
using framework::Monitor;

// ------------------------------------------------------------ popover placement

struct PlaceCase {
  const char* name;
  std::vector<Monitor> monitors;
  // An index into `monitors`; it may be absent or point past the end, and both must be handled.
  std::optional<std::size_t> primary;
  // The click, in physical pixels, whereas `want` is in points, that is, pixels divided by the
  // monitor's scale.
  double x, y;
  std::optional<PopoverPlace> want;
};

// 3024 by 1964 pixels at scale 2, so 1512 by 982 points.
const Monitor kRetina{0, 0, 3024, 1964, 2, true};
// Its right edge is at x = 0, where the primary begins, so its own coordinates are negative.
const Monitor kLeftOfPrimary{-1920, 0, 1920, 1080, 1, false};
const Monitor kFullHd{0, 0, 1920, 1080, 1, true};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlacePopover : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePopover, PlacesThePopoverOnTheClickedMonitor) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(app::place_popover(c.monitors, c.primary, c.x, c.y), c.want);
}

// The expected values fit a popover of 340 by 480 points kept 8 points inside the monitor. A click
// at 1000,1070 gives x = 1000 - 170 = 830 and y = 1070 - 12 - 480 = 578. On the scaled monitor a
// click at 2800 is 1400 points; 1400 - 170 = 1230 is too far right, so x falls to 1512 - 340 - 8 =
// 1164.
INSTANTIATE_TEST_SUITE_P(
    Tray, PlacePopover,
    testing::Values(
        PlaceCase{"right_edge_of_scaled_monitor_lowers_x", {kRetina}, 0, 2800, 20, PopoverPlace{1164, 8}},
        PlaceCase{"left_edge_of_scaled_monitor_raises_x", {kRetina}, 0, 100, 20, PopoverPlace{8, 8}},
        PlaceCase{"monitor_left_of_the_origin", {kFullHd, kLeftOfPrimary}, 0, -100, 10, PopoverPlace{-348, 8}},
        // A panel at the bottom: the popover sits 12 points above the click, centred on it.
        PlaceCase{"bottom_panel_opens_above_the_click", {kFullHd}, 0, 1000, 1070, PopoverPlace{830, 578}},
        PlaceCase{
            "second_monitor_wins_over_primary", {kFullHd, kLeftOfPrimary}, 0, -1000, 1075, PopoverPlace{-1170, 583}},
        PlaceCase{
            "click_outside_every_monitor_takes_primary", {kLeftOfPrimary, kFullHd}, 1, 5000, 20, PopoverPlace{1572, 8}},
        PlaceCase{
            "right_and_bottom_edges_are_outside", {kLeftOfPrimary, kFullHd}, 0, 1920, 1080, PopoverPlace{-348, 588}},
        PlaceCase{"outside_and_no_primary_shows_nothing", {kFullHd}, std::nullopt, 5000, 20, std::nullopt},
        PlaceCase{"no_monitors_shows_nothing", {}, std::nullopt, 10, 10, std::nullopt},
        PlaceCase{"primary_index_beyond_the_list_shows_nothing", {kFullHd}, 3, 5000, 20, std::nullopt},
        // Narrower than the popover: it keeps 8 points from the left edge.
        PlaceCase{"monitor_narrower_than_the_popover", {{0, 0, 300, 800, 1, true}}, 0, 290, 700, PopoverPlace{8, 208}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ item ids

struct IdCase {
  const char* id;
  std::optional<std::int64_t> want;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << '"' << c.id << '"'; }

// The id spelled with letters, digits and underscores only, as test names must be.
std::string id_case_name(const testing::TestParamInfo<IdCase>& info) {
  std::string id = info.param.id, name;
  for (char ch : id) {
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name += ch;
    else if (ch == '-')
      name += '_';
    else if (ch == '+')
      name += "plus";
    else if (ch == ' ')
      name += "space";
    else
      name += "x" + std::to_string(static_cast<unsigned char>(ch));
  }
  // A test name cannot be blank, so the empty id gets a word.
  return name.empty() ? "empty" : name;
}

class ParseTodoItemId : public testing::TestWithParam<IdCase> {};

TEST_P(ParseTodoItemId, ReadsTheIdAfterThePrefix) {
  EXPECT_EQ(app::parse_todo_item_id(GetParam().id), GetParam().want) << GetParam().id;
}

// One optional sign and then decimal digits to the very end. Both ends of the 64-bit range are
// read, and one step beyond either gives nothing instead of a clamped or wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Tray, ParseTodoItemId,
    testing::Values(IdCase{"todo-42", 42}, IdCase{"todo--7", -7}, IdCase{"todo-+5", 5}, IdCase{"todo-0", 0},
                    IdCase{"todo-007", 7}, IdCase{"todo-9223372036854775807", INT64_MAX},
                    IdCase{"todo--9223372036854775808", INT64_MIN}, IdCase{"todo-", std::nullopt},
                    IdCase{"todo-1x", std::nullopt}, IdCase{"todo- 1", std::nullopt}, IdCase{"todo-1 ", std::nullopt},
                    IdCase{"todo-9223372036854775808", std::nullopt}, IdCase{"todo--9223372036854775809", std::nullopt},
                    IdCase{"todo-+", std::nullopt}, IdCase{"todo--", std::nullopt}, IdCase{"todo-+-5", std::nullopt},
                    IdCase{"todo--+5", std::nullopt}, IdCase{"todo-0x10", std::nullopt},
                    IdCase{"todo-1e3", std::nullopt}, IdCase{"Todo-1", std::nullopt}, IdCase{"todo42", std::nullopt},
                    IdCase{"show", std::nullopt}, IdCase{"", std::nullopt}),
    id_case_name);

// ------------------------------------------------------------ menu shape

std::vector<MenuItem> fixed_items() {
  return {MenuItem::action("show", "显示主窗口"), MenuItem::action("float", "悬浮窗"),
          MenuItem::action("sync", "立即同步"), MenuItem::action("quit", "退出")};
}

TEST(TrayMenu, NoTodosGivesTheFourFixedItemsAndNoSeparator) {
  EXPECT_EQ(app::build_tray_menu({}).items, fixed_items());
}

TEST(TrayMenu, TodosFollowASeparatorInTheOrderSentWithLabelsAsTheyAre) {
  std::vector<TrayTodo> todos = {{7, "A"}, {-5, "b: c\x01"}, {3, "x_y"}, {INT64_MIN, ""}};
  std::vector<MenuItem> want = fixed_items();
  want.push_back(MenuItem::separator());
  want.push_back(MenuItem::action("todo-7", "A"));
  want.push_back(MenuItem::action("todo--5", "b: c\x01"));
  want.push_back(MenuItem::action("todo-3", "x_y"));
  want.push_back(MenuItem::action("todo--9223372036854775808", ""));
  EXPECT_EQ(app::build_tray_menu(todos).items, want);
}

TEST(TrayMenu, EveryTodoItemIdParsesBackToItsId) {
  std::vector<TrayTodo> todos = {{0, "z"}, {42, "a"}, {-7, "b"}, {INT64_MAX, "c"}, {INT64_MIN, "d"}};
  auto menu = app::build_tray_menu(todos);
  ASSERT_EQ(menu.items.size(), 4 + 1 + todos.size());
  for (std::size_t i = 0; i < todos.size(); ++i) EXPECT_EQ(app::parse_todo_item_id(menu.items[5 + i].id), todos[i].id);
}

// ------------------------------------------------------------ shown list

// A tray whose menu can be made to fail; it counts rebuilds and keeps the last list set.
struct FakeTray {
  // Counts attempts, including those that fail.
  int rebuilds = 0;
  bool fail = false;
  std::vector<TrayTodo> shown;

  // Returns what apply() returns: true without calling the lambda when the list is already shown,
  // otherwise the lambda's result. `shown` changes only when the rebuild succeeds.
  bool push(app::TraySignature& sig, const std::vector<TrayTodo>& todos) {
    return sig.apply(todos, [&] {
      ++rebuilds;
      if (fail) return false;
      shown = todos;
      return true;
    });
  }
};

TEST(TraySignature, TheSameListTwiceRebuildsOnce) {
  app::TraySignature sig;
  FakeTray tray;
  EXPECT_TRUE(tray.push(sig, {{7, "A"}}));
  EXPECT_TRUE(tray.push(sig, {{7, "A"}}));
  EXPECT_EQ(tray.rebuilds, 1);
}

TEST(TraySignature, AnEmptyListFirstChangesNothing) {
  app::TraySignature sig;
  FakeTray tray;
  EXPECT_TRUE(tray.push(sig, {}));
  EXPECT_EQ(tray.rebuilds, 0);
}

TEST(TraySignature, AnEmptyListAfterANonEmptyOneRebuilds) {
  app::TraySignature sig;
  FakeTray tray;
  tray.push(sig, {{7, "A"}});
  EXPECT_TRUE(tray.push(sig, {}));
  EXPECT_EQ(tray.rebuilds, 2);
  EXPECT_TRUE(tray.shown.empty());
}

// A failed list must not be remembered as shown, or the second push would be skipped.
TEST(TraySignature, AFailedRebuildIsRetriedWithTheSameList) {
  app::TraySignature sig;
  FakeTray tray;
  tray.fail = true;
  EXPECT_FALSE(tray.push(sig, {{7, "A"}}));
  tray.fail = false;
  EXPECT_TRUE(tray.push(sig, {{7, "A"}}));
  EXPECT_EQ(tray.rebuilds, 2);
  EXPECT_EQ(tray.shown, (std::vector<TrayTodo>{{7, "A"}}));
}

TEST(TraySignature, AFailedRebuildKeepsThePreviousListAsShown) {
  app::TraySignature sig;
  FakeTray tray;
  tray.push(sig, {{1, "one"}});
  tray.fail = true;
  EXPECT_FALSE(tray.push(sig, {{2, "two"}}));
  tray.fail = false;
  // The menu still shows "one", so pushing it again changes nothing.
  EXPECT_TRUE(tray.push(sig, {{1, "one"}}));
  // The first "one" and the failed "two"; the repeated "one" adds none.
  EXPECT_EQ(tray.rebuilds, 2);
}

// Comparing joined text would take these two lists for the same and leave the old menu up. The
// literal is split after \x01 because a hex escape would otherwise swallow the digit 2 that
// follows.
TEST(TraySignature, ListsWhoseJoinedTextsCollideBothRebuild) {
  // Joined as id:label with U+0001 between entries, both read "1:x\x01" "2:y".
  std::vector<TrayTodo> one = {{1,
                                "x\x01"
                                "2:y"}};
  std::vector<TrayTodo> two = {{1, "x"}, {2, "y"}};
  app::TraySignature sig;
  FakeTray tray;
  EXPECT_TRUE(tray.push(sig, one));
  EXPECT_TRUE(tray.push(sig, two));
  EXPECT_EQ(tray.rebuilds, 2);
  EXPECT_EQ(tray.shown, two);
}

// Each push differs from the one before, first in a label's case and then in order alone, so all
// three rebuild.
TEST(TraySignature, ALabelChangeOrAReorderRebuilds) {
  app::TraySignature sig;
  FakeTray tray;
  tray.push(sig, {{1, "a"}, {2, "b"}});
  tray.push(sig, {{1, "a"}, {2, "B"}});
  tray.push(sig, {{2, "B"}, {1, "a"}});
  EXPECT_EQ(tray.rebuilds, 3);
}

}  // namespace
