// Window sizes and positions from pages: only what the monitors (or the window's own maximum) allow.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "framework/window_bounds.h"

namespace {

using framework::Rect;
using framework::Size;

// A rectangle is x, y, width and height. The right and bottom edges lie outside it, so the last
// point here is 1919, 1079.
const std::vector<Rect> kOne = {{0, 0, 1920, 1080}};
// A second, smaller monitor to the right, its top edge level with the first one's.
const std::vector<Rect> kTwo = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
// A monitor left of the primary one: negative coordinates.
const std::vector<Rect> kLeft = {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}};
const std::vector<Rect> kSmall = {{0, 0, 800, 600}};
const std::vector<Rect> kNone = {};

// Turns a case's label into a test name, for which GoogleTest wants letters, digits and
// underscores: "a side of zero" becomes a_side_of_zero. The names must be unique within a suite,
// so two labels may not differ in punctuation alone.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char.
  for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// A zero side in own_max means that the window sets no maximum of its own for that side. The
// monitors are held by pointer, so they must outlive the cases, as the constants above do.
struct SizeCase {
  const char* what;
  const std::vector<Rect>* monitors;
  Size own_max;
  Size asked;
  bool allowed;
};

// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class WindowSize : public testing::TestWithParam<SizeCase> {};

TEST_P(WindowSize, FollowsTheMonitorsOrTheWindowsOwnMaximum) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(framework::size_allowed(*c.monitors, c.own_max, c.asked), c.allowed) << c.what;
}

// Limits are tested in pairs, the last size allowed and the first one refused. Two monitors count
// with their joint extent: 1920 + 1280 = 3200 wide and 1080 high, the taller of the two. A
// window's own maximum replaces the monitors' limit, so 400 × 700 passes on a screen 600 high.
// With a maximum of {420, 0} only the width is replaced, and the height still ends at 1080.
INSTANTIATE_TEST_SUITE_P(
    Bounds, WindowSize,
    testing::Values(SizeCase{"the whole monitor", &kOne, {}, {1920, 1080}, true},
                    SizeCase{"a small popover", &kOne, {}, {324, 500}, true},
                    SizeCase{"one point wider than the monitor", &kOne, {}, {1921, 1080}, false},
                    SizeCase{"one point taller than the monitor", &kOne, {}, {1920, 1081}, false},
                    SizeCase{"the X limit on both sides", &kOne, {}, {32767, 32767}, false},
                    SizeCase{"a side of zero", &kOne, {}, {0, 100}, false},
                    SizeCase{"a negative side", &kOne, {}, {100, -5}, false},
                    SizeCase{"across two monitors", &kTwo, {}, {3200, 1080}, true},
                    SizeCase{"wider than two monitors", &kTwo, {}, {3201, 600}, false},
                    SizeCase{"across a monitor left of the primary", &kLeft, {}, {3200, 1080}, true},
                    SizeCase{"within the window's maximum", &kOne, {420, 820}, {420, 820}, true},
                    SizeCase{"beyond the window's maximum width", &kOne, {420, 820}, {421, 100}, false},
                    SizeCase{"beyond the window's maximum height", &kOne, {420, 820}, {100, 821}, false},
                    SizeCase{"the window's maximum on a smaller monitor", &kSmall, {420, 820}, {400, 700}, true},
                    SizeCase{"a maximum width only", &kOne, {420, 0}, {420, 1080}, true},
                    SizeCase{"a maximum width only, too tall", &kOne, {420, 0}, {420, 1081}, false},
                    SizeCase{"no monitors", &kNone, {}, {100, 100}, false}),
    case_name<SizeCase>);

// The position is that of the window's top-left corner, and it may be negative.
struct PositionCase {
  const char* what;
  const std::vector<Rect>* monitors;
  int x, y;
  bool allowed;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.what; }

class WindowPosition : public testing::TestWithParam<PositionCase> {};

// The window is 300 × 200 throughout.
TEST_P(WindowPosition, SomePartOfTheWindowIsOnAMonitor) {
  const PositionCase& c = GetParam();
  EXPECT_EQ(framework::position_allowed(*c.monitors, {300, 200}, c.x, c.y), c.allowed) << c.what;
}

// One shared point is enough: at x = -299 the window reaches to -299 + 300 = 1 and still covers
// column 0, while at -300 it covers none. Unlike sizes, positions are held against each monitor
// separately. At 3000, 1024 the window would lie inside a box drawn around both screens, yet the
// second one ends at 1024 and the first at 1920, so it would not be seen.
INSTANTIATE_TEST_SUITE_P(Bounds, WindowPosition,
                         testing::Values(PositionCase{"the top-left corner", &kOne, 0, 0, true},
                                         PositionCase{"one point left on the bottom right", &kOne, 1919, 1079, true},
                                         PositionCase{"just off the right edge", &kOne, 1920, 0, false},
                                         PositionCase{"just off the bottom edge", &kOne, 0, 1080, false},
                                         PositionCase{"mostly off the left edge", &kOne, -299, 0, true},
                                         PositionCase{"just off the left edge", &kOne, -300, 0, false},
                                         PositionCase{"just off the top edge", &kOne, 0, -200, false},
                                         PositionCase{"far off both edges", &kOne, -32767, -32767, false},
                                         PositionCase{"far off to the right", &kOne, 1000000, 10, false},
                                         PositionCase{"on the second monitor", &kTwo, 3000, 900, true},
                                         PositionCase{"below the second monitor, beside the first", &kTwo, 3000, 1024,
                                                      false},
                                         PositionCase{"on a monitor left of the primary", &kLeft, -1000, 100, true},
                                         PositionCase{"no monitors", &kNone, 0, 0, false}),
                         case_name<PositionCase>);

// An area of zero would overlap nothing and be refused everywhere. Counted as one point, the
// window is allowed at 1919, the last column, and refused at 1920.
TEST(WindowPosition, AWindowWithoutSizeCountsAsOnePoint) {
  EXPECT_TRUE(framework::position_allowed(kOne, {0, 0}, 1919, 1079));
  EXPECT_FALSE(framework::position_allowed(kOne, {0, 0}, 1920, 1079));
}

}  // namespace
