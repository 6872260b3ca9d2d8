#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/autostart.h"
#include "framework/crash_loop.h"
#include "framework/single_instance.h"

namespace {

using framework::Grant;

constexpr std::array<std::string_view, 4> kOps = {"window|set_size", "window|show", "event|emit", "process|restart"};
constexpr std::array<std::string_view, 2> kWindows = {"main", "qel*"};
constexpr std::array<std::string_view, 5> kUrls = {"mailto:*", "tel:*", "http://*", "https://*", "x-settings:exact"};
const Grant kGrant{kOps, kWindows, kUrls};

TEST(Acl, GrantsOnlyListedOperationsToMatchingWindows) {
  struct Case {
    std::string_view label, name;
    bool allowed;
  } cases[] = {
      {"main", "plugin:window|set_size", true},   {"qel2", "plugin:process|restart", true},
      {"float", "plugin:window|show", false},  // label not granted
      {"main", "plugin:process|exit", false},     {"main", "plugin:window|create", false},
      {"main", "plugin:window|set_size ", false},  // near-miss names are not the operation
      {"main", "plugin:Window|show", false},      {"main", "window|show", false},
      {"", "plugin:window|show", false},
  };
  for (const auto& c : cases) {
    std::string refusal = framework::check_operation(kGrant, c.label, c.name);
    if (c.allowed) {
      EXPECT_EQ(refusal, "") << c.label << " " << c.name;
    } else {
      EXPECT_EQ(refusal, "Command " + std::string(c.name) + " not allowed by ACL") << c.label;
    }
  }
}

TEST(Acl, OpenerScopeMatchesWholeAddresses) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b", true},
      {"http://x", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"x-settings:exact", true},
      {"x-settings:exact2", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://X", false},  // the globs are case-sensitive
      {" https://x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::url_allowed(kGrant, c.url), c.allowed) << c.url;
}

TEST(Acl, GlobStarMatchesAnyRun) {
  EXPECT_TRUE(framework::glob_match("a*c", "abbbc"));
  EXPECT_TRUE(framework::glob_match("a*c", "ac"));
  EXPECT_TRUE(framework::glob_match("*", ""));
  EXPECT_FALSE(framework::glob_match("a*c", "abcd"));
  EXPECT_TRUE(framework::glob_match("*b*d", "abcd"));
  EXPECT_FALSE(framework::glob_match("main", "main2"));
}

TEST(Autostart, ExecArgumentsCannotChangeTheCommand) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"/usr/bin/tidlo-app", R"("/usr/bin/tidlo-app")"},
      {"/opt/my apps/tidlo", R"("/opt/my apps/tidlo")"},
      {"/a/100%/b", R"("/a/100%%/b")"},
      {"/a/$HOME/`x`", R"("/a/\\$HOME/\\`x\\`")"},
      {R"(/a/"q"\b)", R"("/a/\\"q\\"\\\\b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::desktop_exec_arg(c.in), c.out) << c.in;
}

TEST(Autostart, EntryRunsTheProgramWithItsFlag) {
  std::string entry = framework::autostart_entry("tidlo-app", {"/opt/t d/tidlo-app", "--autostart"});
  EXPECT_NE(entry.find("\nExec=\"/opt/t d/tidlo-app\" \"--autostart\"\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

TEST(Autostart, EnableDisableRoundTrip) {
  auto dir = std::filesystem::temp_directory_path() / ("tidlo-autostart-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_FALSE(framework::autostart_enabled("cn.test"));
  ASSERT_TRUE(framework::enable_autostart("cn.test", "t", {"/bin/t", "--autostart"}));
  EXPECT_TRUE(framework::autostart_enabled("cn.test"));
  EXPECT_TRUE(std::filesystem::exists(dir / "autostart" / "cn.test.desktop"));
  EXPECT_TRUE(framework::disable_autostart("cn.test"));
  EXPECT_FALSE(framework::autostart_enabled("cn.test"));
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

TEST(Autostart, EnablingReplacesTheEntryWholeThroughAFreshTemporary) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("tidlo-autostart-tmp-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "autostart");
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // A link where a fixed temporary name would go must neither stop the write nor be written through.
  fs::path outside = dir / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dir / "autostart" / "cn.test.desktop.tmp");
  std::ofstream(dir / "autostart" / "cn.test.desktop") << "[Desktop Entry]\nExec=old\n";

  ASSERT_TRUE(framework::enable_autostart("cn.test", "t", {"/bin/t", "--autostart"}));
  std::ifstream in(dir / "autostart" / "cn.test.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, framework::autostart_entry("t", {"/bin/t", "--autostart"}));
  std::ifstream kept(outside);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "keep");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "autostart")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cn.test.desktop", "cn.test.desktop.tmp"}));
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

TEST(SingleInstance, HandoverRoundTripsArgumentsAndFolder) {
  framework::Handover h{{"/bin/tidlo-app", "--autostart", "", "two words", "漢字"}, "/home/u"};
  std::string wire = framework::encode_handover(h);
  EXPECT_EQ(framework::handover_size(wire), wire.size());
  auto back = framework::decode_handover(wire, framework::kHandoverLimit);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->cwd, h.cwd);
}

TEST(SingleInstance, RefusesTruncatedAndOversizedMessages) {
  std::string wire = framework::encode_handover({{"a", "b"}, "/"});
  EXPECT_FALSE(framework::decode_handover(wire.substr(0, wire.size() - 1), 1024));
  EXPECT_FALSE(framework::decode_handover(wire + "x", 1024));
  EXPECT_FALSE(framework::decode_handover(wire, wire.size() - 1));
  EXPECT_EQ(framework::handover_size("\x01\x02"), 0u);
}

TEST(SingleInstance, SecondLockHandsOverToTheFirst) {
  auto dir = std::filesystem::temp_directory_path() / ("tidlo-si-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto first = framework::InstanceLock::acquire(dir);
  ASSERT_EQ(first.state(), framework::InstanceLock::State::Primary) << first.error();
  auto second = framework::InstanceLock::acquire(dir);
  EXPECT_EQ(second.state(), framework::InstanceLock::State::Secondary);
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Nobody answers: the hand-over gives up instead of hanging.
  EXPECT_FALSE(framework::hand_over(dir, {{"x"}, "/"}, 200));
  std::filesystem::remove_all(dir);
}

struct CrashCase {
  const char* name;
  std::vector<std::int64_t> crashes_ms;
  std::vector<bool> reloads;
};

class CrashLoop : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashLoop, GivesUpOnTheThirdEndWithinAMinute) {
  framework::CrashLoopGuard guard;
  std::vector<bool> reloads;
  for (std::int64_t t : GetParam().crashes_ms) reloads.push_back(guard.crashed(t));
  EXPECT_EQ(reloads, GetParam().reloads);
}

INSTANTIATE_TEST_SUITE_P(
    Framework, CrashLoop,
    testing::Values(CrashCase{"OneEnd", {5000}, {true}},
                    CrashCase{"ThreeQuickEnds", {1000, 2000, 3000}, {true, true, false}},
                    CrashCase{"ThirdJustInsideTheMinute", {0, 30000, 59999}, {true, true, false}},
                    CrashCase{"ThirdAfterTheMinute", {0, 30000, 60000}, {true, true, true}},
                    CrashCase{"SpreadOut", {0, 40000, 80000, 120000, 160000}, {true, true, true, true, true}},
                    CrashCase{"LoopAfterAQuietSpell", {0, 100000, 101000, 102000}, {true, true, true, false}},
                    CrashCase{"KeepsRefusingWhileItLoops", {0, 1000, 2000, 3000}, {true, true, false, false}}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
