/*
 * Checks the pet's context menu and what choosing each of its items does to the windows. A fake
 * app is built from a list of window configs and writes every window operation and event delivery
 * into one shared log, and the tests compare that log as a whole, so both the effects and their
 * order count. Pages have to listen before an event is sent, or its delivery leaves no entry. The
 * window lists differ in whether "main" and "float" exist, which covers the paths where a target
 * window is missing.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/pet_menu.h"
#include "fake_app.h"

namespace {

using fake::FakeApp;
using fake::Log;
using framework::MenuItem;
using framework::WindowConfig;

WindowConfig window(std::string_view label) {
  WindowConfig c;
  c.label = label;
  return c;
}

// These arrays live at namespace scope because the test parameters below hold only spans over
// them, which must stay valid until the tests run. Their order is also the order in which expected
// deliveries are listed.
const std::array<WindowConfig, 2> kWithFloat = {window("main"), window("float")};
const std::array<WindowConfig, 1> kWithoutFloat = {window("main")};
const std::array<WindowConfig, 1> kOnlyFloat = {window("float")};

framework::AppConfig config(std::span<const WindowConfig> windows) {
  framework::AppConfig c;
  c.windows = windows;
  return c;
}

// Every page listens to what the pet menu sends, so each delivery shows in the log.
void listen_everywhere(FakeApp& app, std::span<const WindowConfig> windows) {
  for (const WindowConfig& w : windows) {
    app.win(w.label).listen("cat-menu-action");
    app.win(w.label).listen("tidlo-open-settings");
  }
}

// ------------------------------------------------------------ the menu

TEST(CatMenu, HoldsThePetsActionsAndTheClipsInTheirOrder) {
  // What follows "cat-clip-" in an id is the clip name the page later receives, so a changed id
  // changes the clip that is asked for, while a changed label only changes the text.
  std::vector<MenuItem> clips = {
      MenuItem::action("cat-clip-body_smile", "眯眼笑"),
      MenuItem::action("cat-clip-body_lookback", "回头看"),
      MenuItem::action("cat-clip-body_back", "背影"),
      MenuItem::action("cat-clip-body_hum", "哼歌"),
      MenuItem::action("cat-clip-body_earflick", "抖右耳"),
      MenuItem::action("cat-clip-body_earflickL", "抖左耳"),
      MenuItem::action("cat-clip-body_tilt", "歪头"),
      MenuItem::action("cat-clip-body_yawn", "打哈欠"),
      MenuItem::action("cat-clip-body_meowc", "闭眼喵"),
      MenuItem::action("cat-clip-body_peek", "探头偷看"),
      MenuItem::action("cat-clip-body_wind", "吹风"),
      MenuItem::action("cat-clip-body_qelv", "甩尾巴"),
      MenuItem::action("cat-clip-body_qelvin", "收尾"),
      MenuItem::action("cat-clip-body_tea", "喝茶"),
      MenuItem::action("cat-clip-surprise_body", "受惊"),
      MenuItem::action("cat-clip-eat", "吃饭"),
      MenuItem::action("cat-clip-fly", "飞一圈"),
      MenuItem::action("cat-clip-eat_end", "舔嘴"),
      MenuItem::action("cat-clip-turn", "转身"),
      MenuItem::action("cat-clip-turnud", "抬头低头"),
  };
  std::vector<MenuItem> want = {
      MenuItem::action("cat-expand", "展开面板"),
      MenuItem::separator(),
      MenuItem::action("cat-sleep", "睡一会"),
      MenuItem::action("cat-wake", "叫醒"),
      MenuItem::separator(),
      MenuItem::submenu("更多动作", clips),
      MenuItem::separator(),
      MenuItem::action("cat-settings", "设置…"),
      MenuItem::action("cat-hide", "隐藏猫"),
  };
  // The comparison covers ids, labels, separators, the nested clips and the order of them all, so
  // an added or moved item has to be entered in the list above as well.
  EXPECT_EQ(app::build_cat_menu().items, want);
}

TEST(CatMenu, TheSettingsItemEndsInOneEllipsisCharacter) {
  const MenuItem& settings = app::build_cat_menu().items.at(7);
  // Separators and the submenu count as one item each: expand is 0, the first separator 1, sleep
  // 2, wake 3, a separator 4, the submenu 5, a separator 6 and settings 7. If the menu shifts,
  // this stops the test before the text of another item is judged.
  ASSERT_EQ(settings.id, "cat-settings");
  // The three bytes are the UTF-8 form of U+2026, the single ellipsis character, which looks much
  // like three dots on screen but is a different string.
  EXPECT_TRUE(settings.text.ends_with("\xE2\x80\xA6")) << settings.text;
  EXPECT_FALSE(settings.text.ends_with("...")) << settings.text;
}

// ------------------------------------------------------------ choices

struct ChoiceCase {
  const char* name;
  std::string id;
  std::span<const WindowConfig> windows;
  Log want;
};

// GoogleTest finds this by overload and prints the case's name in failure messages in place of the
// raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// What a broadcast of `payload` leaves in the log, window by window.
Log action(std::span<const WindowConfig> windows, std::string_view payload) {
  // Entries follow the order of `windows`, and the payload stands in quotes because the log shows
  // it as JSON. For `kWithFloat` and "sleep" the result is `main deliver cat-menu-action "sleep"`
  // followed by the same entry for float.
  Log log;
  for (const WindowConfig& w : windows)
    log.push_back(std::string(w.label) + " deliver cat-menu-action \"" + std::string(payload) + "\"");
  return log;
}

// `first` is taken by value, so a shared constant such as `kMainShown` can be passed without being
// changed by the append.
Log then(Log first, const Log& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

const Log kNothing;
// Bringing main forward is these three steps in this order; a swapped or left out step fails the
// cases that use it.
const Log kMainShown = {"main show", "main unminimize", "main focus"};

class PetMenuChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PetMenuChoice, DoesWhatTheItemSays) {
  const ChoiceCase& c = GetParam();
  Log log;
  framework::AppConfig cfg = config(c.windows);
  FakeApp app(cfg, log);
  // Listening has to come before the event, since a page that never asked for an event gets no
  // delivery and the log would stay empty.
  listen_everywhere(app, c.windows);
  app::on_pet_menu_event(app, c.id);
  EXPECT_EQ(log, c.want);
}

// The clip cases show that the id is cut after its prefix and the rest passed on unchanged:
// "cat-clip-fly" becomes "petclip:fly", and "cat-clip-" alone still sends "petclip:" with an empty
// name. Expand and settings are sent even when the window they would show first is missing, while
// hide does nothing without float. Ids of the tray menu, other letter case, a trailing blank or a
// missing dash match nothing and leave the log empty.
INSTANTIATE_TEST_SUITE_P(
    PetMenu, PetMenuChoice,
    testing::Values(
        ChoiceCase{"FlyPlaysItsClip", "cat-clip-fly", kWithFloat, action(kWithFloat, "petclip:fly")},
        ChoiceCase{"TheLeftEarKeepsItsCapitalL", "cat-clip-body_earflickL", kWithFloat,
                   action(kWithFloat, "petclip:body_earflickL")},
        ChoiceCase{"AClipItemIsPassedOnAsItIs", "cat-clip-surprise_body", kWithFloat,
                   action(kWithFloat, "petclip:surprise_body")},
        ChoiceCase{"ThePrefixAloneGivesAnEmptyClipName", "cat-clip-", kWithFloat, action(kWithFloat, "petclip:")},
        ChoiceCase{"SleepIsSent", "cat-sleep", kWithFloat, action(kWithFloat, "sleep")},
        ChoiceCase{"WakeIsSent", "cat-wake", kWithFloat, action(kWithFloat, "wake")},
        ChoiceCase{"ExpandShowsFloatThenSends", "cat-expand", kWithFloat,
                   then({"float show"}, action(kWithFloat, "expand"))},
        ChoiceCase{"ExpandIsSentEvenWithoutFloat", "cat-expand", kWithoutFloat, action(kWithoutFloat, "expand")},
        ChoiceCase{"HideHidesFloatAndSendsNothing", "cat-hide", kWithFloat, {"float hide"}},
        ChoiceCase{"HideWithoutFloatDoesNothing", "cat-hide", kWithoutFloat, kNothing},
        ChoiceCase{
            "SettingsShowsMainThenOpensItsSettings", "cat-settings", kWithFloat,
            then(kMainShown, {"main deliver tidlo-open-settings null", "float deliver tidlo-open-settings null"})},
        ChoiceCase{"SettingsWithoutMainStillAsksForThem",
                   "cat-settings",
                   kOnlyFloat,
                   {"float deliver tidlo-open-settings null"}},
        ChoiceCase{"TheTraysShowIsNotOurs", "show", kWithFloat, kNothing},
        ChoiceCase{"TheTraysFloatIsNotOurs", "float", kWithFloat, kNothing},
        ChoiceCase{"TheTraysQuitIsNotOurs", "quit", kWithFloat, kNothing},
        ChoiceCase{"ATrayTodoIsNotOurs", "todo-7", kWithFloat, kNothing},
        ChoiceCase{"IdsAreCaseSensitive", "Cat-sleep", kWithFloat, kNothing},
        ChoiceCase{"ClipPrefixIsCaseSensitive", "CAT-CLIP-fly", kWithFloat, kNothing},
        ChoiceCase{"ATrailingBlankMakesAnotherId", "cat-wake ", kWithFloat, kNothing},
        ChoiceCase{"TheClipPrefixWithoutItsDashIsUnknown", "cat-clip", kWithFloat, kNothing},
        ChoiceCase{"AnEmptyIdDoesNothing", "", kWithFloat, kNothing}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ commands

TEST(ShowCatMenu, FocusesFloatAndPopsUpTheMenuOverIt) {
  Log log;
  framework::AppConfig cfg = config(kWithFloat);
  FakeApp app(cfg, log);
  EXPECT_TRUE(app::show_cat_menu(app));
  // Focus comes before the popup. No page listens in this test, so these two window operations are
  // the whole log.
  EXPECT_EQ(log, (Log{"float focus", "float popup_menu"}));
  EXPECT_EQ(app.win("float").popped, app::build_cat_menu());
}

TEST(ShowCatMenu, AnswersFalseWhenThePopupFails) {
  Log log;
  framework::AppConfig cfg = config(kWithFloat);
  FakeApp app(cfg, log);
  // Makes the fake window report that its popup did not appear, which the command has to hand back
  // as its own result.
  app.win("float").popup_shows = false;
  EXPECT_FALSE(app::show_cat_menu(app));
}

TEST(ShowCatMenu, AnswersFalseAndShowsNothingWithoutFloat) {
  Log log;
  framework::AppConfig cfg = config(kWithoutFloat);
  FakeApp app(cfg, log);
  EXPECT_FALSE(app::show_cat_menu(app));
  EXPECT_EQ(log, kNothing);
}

TEST(CatCommands, HideTouchesOnlyFloatAndNothingWhenItIsMissing) {
  // The explicit span type is needed because the two arrays have different sizes and so different
  // types, and a braced list in a range `for` needs one common element type.
  for (auto windows : {std::span<const WindowConfig>(kWithFloat), std::span<const WindowConfig>(kWithoutFloat)}) {
    Log log;
    framework::AppConfig cfg = config(windows);
    FakeApp app(cfg, log);
    listen_everywhere(app, windows);
    app::cat_hide_window(app);
    // Only the list of two windows contains float. An empty log for the other also shows that main
    // was not hidden in its place, although its page was listening.
    EXPECT_EQ(log, windows.size() == 2 ? Log{"float hide"} : kNothing);
  }
}

TEST(CatCommands, OpenSettingsShowsMainWhenThereIsOneAndAlwaysAsks) {
  struct Case {
    std::span<const WindowConfig> windows;
    Log want;
  } cases[] = {
      {kWithFloat,
       then(kMainShown, {"main deliver tidlo-open-settings null", "float deliver tidlo-open-settings null"})},
      {kOnlyFloat, {"float deliver tidlo-open-settings null"}},
  };
  for (const Case& c : cases) {
    Log log;
    framework::AppConfig cfg = config(c.windows);
    FakeApp app(cfg, log);
    listen_everywhere(app, c.windows);
    // With float alone, the steps that bring main forward drop out, but the request still goes to
    // the pages that listen.
    app::cat_open_settings(app);
    EXPECT_EQ(log, c.want);
  }
}

}  // namespace
