#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pet/key_table.h"
#include "pet/keywatch_lines.h"
#include "pet/supervisor.h"
#include "pet/watch_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pet::KeyEvent;
using pet::LineVerdict;
using pet::RawKind;

// ---- The key table -------------------------------------------------------------------------

// The protocol codes and their names as the pet expects them, slot by slot from 0 to 53.
constexpr std::string_view kNameByCode[54] = {
    "A",     "S", "D", "F", "H", "G", "Z",  "X", "C", "V", "",  "B", "Q",   "W",     "E", "R",         "Y", "T",
    "1",     "2", "3", "4", "6", "5", "=",  "9", "7", "-", "8", "0", "]",   "O",     "U", "[",         "I", "P",
    "Enter", "L", "J", "'", "K", ";", "\\", ",", "/", "N", "M", ".", "Tab", "Space", "`", "Backspace", "",  "Esc"};

TEST(KeyTable, NamesTheCodesFromZeroToFiftyThreeAndNothingElse) {
  for (int code = 0; code < 54; ++code) EXPECT_EQ(pet::key_name_for_code(code), kNameByCode[code]) << code;
  for (std::int64_t code : {54LL, 55LL, 96LL, 122LL, 123LL, 255LL, -1LL, -53LL, 1LL << 40})
    EXPECT_EQ(pet::key_name_for_code(code), "") << code;
}

// A physical key by the display's name for it and its evdev key code, and the pet's name for it.
struct PhysicalKey {
  std::string_view xkb;
  int evdev;
  std::string_view name;
};

constexpr PhysicalKey kKeys[] = {
    {"AE01", 10, "1"},         {"AE02", 11, "2"},  {"AE03", 12, "3"},     {"AE04", 13, "4"},  {"AE05", 14, "5"},
    {"AE06", 15, "6"},         {"AE07", 16, "7"},  {"AE08", 17, "8"},     {"AE09", 18, "9"},  {"AE10", 19, "0"},
    {"AE11", 20, "-"},         {"AE12", 21, "="},  {"AD01", 24, "Q"},     {"AD02", 25, "W"},  {"AD03", 26, "E"},
    {"AD04", 27, "R"},         {"AD05", 28, "T"},  {"AD06", 29, "Y"},     {"AD07", 30, "U"},  {"AD08", 31, "I"},
    {"AD09", 32, "O"},         {"AD10", 33, "P"},  {"AD11", 34, "["},     {"AD12", 35, "]"},  {"AC01", 38, "A"},
    {"AC02", 39, "S"},         {"AC03", 40, "D"},  {"AC04", 41, "F"},     {"AC05", 42, "G"},  {"AC06", 43, "H"},
    {"AC07", 44, "J"},         {"AC08", 45, "K"},  {"AC09", 46, "L"},     {"AC10", 47, ";"},  {"AC11", 48, "'"},
    {"AB01", 52, "Z"},         {"AB02", 53, "X"},  {"AB03", 54, "C"},     {"AB04", 55, "V"},  {"AB05", 56, "B"},
    {"AB06", 57, "N"},         {"AB07", 58, "M"},  {"AB08", 59, ","},     {"AB09", 60, "."},  {"AB10", 61, "/"},
    {"TLDE", 49, "`"},         {"BKSL", 51, "\\"}, {"RTRN", 36, "Enter"}, {"TAB", 23, "Tab"}, {"SPCE", 65, "Space"},
    {"BKSP", 22, "Backspace"}, {"ESC", 9, "Esc"},
};

class PhysicalKeys : public testing::TestWithParam<PhysicalKey> {};

TEST_P(PhysicalKeys, TranslateToTheCodeOfTheirName) {
  const PhysicalKey& k = GetParam();
  int by_name = pet::code_for_xkb_name(k.xkb);
  int by_code = pet::code_for_evdev_keycode(k.evdev);
  EXPECT_EQ(pet::key_name_for_code(by_name), k.name);
  EXPECT_EQ(by_code, by_name);
}

INSTANTIATE_TEST_SUITE_P(KeyTable, PhysicalKeys, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.xkb); });

TEST(KeyTable, TheExtraIsoKeyHasItsCodeButNoName) {
  EXPECT_EQ(pet::code_for_xkb_name("LSGT"), 10);
  EXPECT_EQ(pet::code_for_evdev_keycode(94), 10);
}

TEST(KeyTable, ModifiersAndOtherKeysAreNotReported) {
  for (std::string_view name : {"LFSH", "RTSH", "CAPS", "LCTL", "RCTL", "LALT", "RALT", "LWIN", "RWIN", "MENU",
                                "FK01", "UP",   "KPEN", "KP1",  "DELE", "INS",  "HOME", "",     "ac01", "AC0"})
    EXPECT_EQ(pet::code_for_xkb_name(name), -1) << name;
  // Shift, Caps Lock, Control, Alt, Super, F1, Up, keypad Enter, nothing.
  for (int keycode : {50, 62, 66, 37, 105, 64, 108, 133, 67, 111, 104, 0, 8, 255})
    EXPECT_EQ(pet::code_for_evdev_keycode(keycode), -1) << keycode;
}

// ---- The helper's arguments -----------------------------------------------------------------

struct ModeCase {
  std::vector<const char*> args;
  pet::HelperMode mode;
};

class HelperModes : public testing::TestWithParam<ModeCase> {};

TEST_P(HelperModes, FollowTheExactSwitches) {
  const auto& args = GetParam().args;
  EXPECT_EQ(pet::helper_mode(static_cast<int>(args.size()), args.data()), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Helper, HelperModes,
    testing::Values(ModeCase{{"tidlo-app"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--keywatch-helper"}, pet::HelperMode::Watch},
                    ModeCase{{"tidlo-app", "--autostart", "--keywatch-helper"}, pet::HelperMode::Watch},
                    ModeCase{{"--keywatch-helper"}, pet::HelperMode::Watch},
                    ModeCase{{"tidlo-app", "--KEYWATCH-HELPER"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--keywatch-helper=1"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--keywatch-help"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--check"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--keywatch-helper\xff"}, pet::HelperMode::App},
                    ModeCase{{"tidlo-app", "--keywatch-helper", "--check"}, pet::HelperMode::Check},
                    ModeCase{{"tidlo-app", "--keywatch-helper", "--request"}, pet::HelperMode::Request},
                    ModeCase{{"tidlo-app", "--keywatch-helper", "--request", "--check"}, pet::HelperMode::Check},
                    ModeCase{{"tidlo-app", "--check", "--keywatch-helper", "--request"}, pet::HelperMode::Check},
                    ModeCase{{"tidlo-app", "--keywatch-helper", "--Check"}, pet::HelperMode::Watch}));

// ---- The helper's lines -------------------------------------------------------------------

// The evdev key codes of A, Escape, Q and Shift.
constexpr int kA = 38, kEsc = 9, kQ = 24, kShift = 50;

std::array<int, 256> evdev_codes() {
  std::array<int, 256> codes;
  for (int k = 0; k < 256; ++k) codes[static_cast<std::size_t>(k)] = pet::code_for_evdev_keycode(k);
  return codes;
}

struct Step {
  RawKind kind;
  int detail;
  pet::ModifierState state;
  std::optional<std::string> line;
};

constexpr pet::ModifierState kPlain{}, kShifted{true, false}, kCaps{false, true}, kBoth{true, true};

struct EventCase {
  std::string name;
  std::vector<Step> steps;
};

class HelperLineSequences : public testing::TestWithParam<EventCase> {};

TEST_P(HelperLineSequences, WriteTheExpectedLines) {
  pet::HelperLines lines(evdev_codes());
  int i = 0;
  for (const Step& s : GetParam().steps)
    EXPECT_EQ(lines.line_for({s.kind, s.detail}, s.state), s.line) << "step " << i++;
}

INSTANTIATE_TEST_SUITE_P(
    Helper, HelperLineSequences,
    testing::Values(EventCase{"PressAndRelease",
                              {{RawKind::KeyDown, kA, kPlain, "D 0 0"}, {RawKind::KeyUp, kA, kPlain, "U 0 0"}}},
                    EventCase{"HeldKeyGivesOnePress",
                              {{RawKind::KeyDown, kEsc, kPlain, "D 53 0"},
                               {RawKind::KeyDown, kEsc, kPlain, std::nullopt},
                               {RawKind::KeyDown, kEsc, kPlain, std::nullopt},
                               {RawKind::KeyUp, kEsc, kPlain, "U 53 0"},
                               {RawKind::KeyDown, kEsc, kPlain, "D 53 0"}}},
                    EventCase{"ShiftAloneIsSilentAndSetsBitSeventeen",
                              {{RawKind::KeyDown, kShift, kPlain, std::nullopt},
                               {RawKind::KeyDown, kA, kShifted, "D 0 131072"},
                               {RawKind::KeyUp, kA, kShifted, "U 0 131072"},
                               {RawKind::KeyUp, kShift, kShifted, std::nullopt}}},
                    EventCase{"CapsLockSetsBitSixteen",
                              {{RawKind::KeyDown, 66, kPlain, std::nullopt},
                               {RawKind::KeyUp, 66, kCaps, std::nullopt},
                               {RawKind::KeyDown, kQ, kCaps, "D 12 65536"},
                               {RawKind::KeyUp, kQ, kBoth, "U 12 196608"}}},
                    EventCase{"AReleaseOfAKeyNotDownStillCounts", {{RawKind::KeyUp, kQ, kPlain, "U 12 0"}}},
                    EventCase{"KeysOutsideTheTableAreSilent",
                              {{RawKind::KeyDown, 67, kPlain, std::nullopt},
                               {RawKind::KeyDown, 111, kPlain, std::nullopt},
                               {RawKind::KeyDown, 104, kPlain, std::nullopt},
                               {RawKind::KeyDown, 0, kPlain, std::nullopt},
                               {RawKind::KeyDown, 256, kPlain, std::nullopt},
                               {RawKind::KeyDown, -1, kPlain, std::nullopt}}},
                    EventCase{"OnlyTheLeftAndRightButtonsCount",
                              {{RawKind::ButtonDown, 1, kPlain, "M 0"},
                               {RawKind::ButtonDown, 1, kShifted, "M 0"},
                               {RawKind::ButtonDown, 2, kPlain, std::nullopt},
                               {RawKind::ButtonDown, 3, kPlain, "M 0"},
                               {RawKind::ButtonDown, 4, kPlain, std::nullopt},
                               {RawKind::ButtonDown, 5, kPlain, std::nullopt},
                               {RawKind::ButtonDown, 6, kPlain, std::nullopt},
                               {RawKind::ButtonDown, 7, kPlain, std::nullopt},
                               {RawKind::ButtonDown, 8, kPlain, std::nullopt}}},
                    EventCase{"TwoKeysDownAtOnce",
                              {{RawKind::KeyDown, kA, kPlain, "D 0 0"},
                               {RawKind::KeyDown, kQ, kPlain, "D 12 0"},
                               {RawKind::KeyDown, kA, kPlain, std::nullopt},
                               {RawKind::KeyUp, kQ, kPlain, "U 12 0"},
                               {RawKind::KeyDown, kQ, kPlain, "D 12 0"}}}),
    [](const auto& info) { return info.param.name; });

// ---- The supervisor's reading of lines --------------------------------------------------------

struct LineCase {
  std::string line;
  LineVerdict::Kind kind;
  KeyEvent event;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

class WatchLines : public testing::TestWithParam<LineCase> {};

TEST_P(WatchLines, ReadAsExpected) {
  LineVerdict v = pet::read_watch_line(GetParam().line);
  EXPECT_EQ(v.kind, GetParam().kind);
  if (GetParam().kind == LineVerdict::Event) {
    EXPECT_EQ(v.event, GetParam().event);
  }
}

const LineCase kSkip{"", LineVerdict::Skip, {}};
LineCase skip(std::string line) { return {std::move(line), LineVerdict::Skip, {}}; }
LineCase end(std::string line) { return {std::move(line), LineVerdict::End, {}}; }
LineCase event(std::string line, KeyEvent e) { return {std::move(line), LineVerdict::Event, std::move(e)}; }

INSTANTIATE_TEST_SUITE_P(
    Supervisor, WatchLines,
    testing::Values(
        event("D 53 131072", {"Esc", true, true, false}), event("U 0 65536", {"A", false, false, true}),
        event("M 0", {"Mouse", true, false, false}), event("D 12", {"Q", true, false, false}), skip("D x 0"), skip("D"),
        skip("D  "), kSkip, skip("   "), skip("D 10 0"), skip("D 52 0"), skip("D 54 0"), skip("D 127 0"),
        skip("D -1 0"), skip("D -53 0"), skip("D 9223372036854775808 0"), skip("D 0x1 0"), skip("D 1.0 0"),
        skip("D 1e1 0"), skip("D ++1 0"), skip("D + 0"), event("D +53 0", {"Esc", true, false, false}),
        event("D -0", {"A", true, false, false}), event("D 0053 0", {"Esc", true, false, false}),
        // The flags are unsigned: a word with its top bit set still carries Shift and Caps Lock.
        event("D 0 18446744073709551615", {"A", true, true, true}),
        event("D 0 9223372036854906880", {"A", true, true, false}), event("D 0 -131072", {"A", true, false, false}),
        event("D 0 0x20000", {"A", true, false, false}), event("D 0 18446744073709551616", {"A", true, false, false}),
        event("D 0 131072 extra tokens", {"A", true, true, false}), event("  D\t0   196608  ", {"A", true, true, true}),
        event("U 49 0\r", {"Space", false, false, false}), event("X 0 131072", {"A", false, true, false}),
        event("d 0 0", {"A", false, false, false}), event("DD 0 0", {"A", false, false, false}),
        event("M 7 131072", {"Mouse", true, false, false}), event("M -99999", {"Mouse", true, false, false}), skip("M"),
        skip("M x"), skip("m"), event("m 0", {"A", false, false, false}), end("NOPERM"), end("NOPERM\r"),
        event("NOPERM 1", {"S", false, false, false}), skip("noperm"), skip(" NOPERM"), end("D 0 \xff"),
        end("\xc3\x28"), end("D \xed\xa0\x80 0"), event("D 0 \xc3\xa9", {"A", true, false, false})));

TEST(LineSplitter, SplitsAcrossReadsAndDropsAnOverlongLineWhole) {
  pet::LineSplitter splitter(16);
  std::vector<std::string> lines;
  auto keep = [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  };
  EXPECT_TRUE(splitter.feed("D 0 0\nU 0", keep));
  EXPECT_TRUE(splitter.feed(" 0\n", keep));
  EXPECT_TRUE(splitter.feed(std::string(10, 'x'), keep));
  EXPECT_TRUE(splitter.feed(std::string(10, 'y') + "\nM 0\n", keep));
  EXPECT_TRUE(splitter.feed(std::string(100, 'z') + "\n\nD 53 0\n", keep));
  EXPECT_TRUE(splitter.feed(std::string(16, 'w') + "\n", keep));
  EXPECT_EQ(lines, (std::vector<std::string>{"D 0 0", "U 0 0", "M 0", "", "D 53 0", std::string(16, 'w')}));
}

TEST(LineSplitter, StopsAtTheLineItsReaderRefuses) {
  pet::LineSplitter splitter;
  std::vector<std::string> lines;
  EXPECT_FALSE(splitter.feed("a\nstop\nb\n", [&](std::string_view l) {
    lines.emplace_back(l);
    return l != "stop";
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "stop"}));
}

// ---- The supervisor's life cycle, with fake helpers -------------------------------------------

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "keywatch-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// The process state letter of `pid` from /proc, or 0 when there is no such process.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Children of this process that have ended and were not reaped.
std::vector<pid_t> zombie_children() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && state == 'Z' && ppid == ::getpid())
      out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

struct Events {
  std::mutex mutex;
  std::vector<KeyEvent> list;
  void add(const KeyEvent& e) {
    std::lock_guard lock(mutex);
    list.push_back(e);
  }
  std::vector<KeyEvent> get() {
    std::lock_guard lock(mutex);
    return list;
  }
};

// A fake helper: a shell script that appends one line to `starts` each time it runs.
pet::WatchConfig fake_helper(const fs::path& starts, const std::string& body, std::chrono::milliseconds delay) {
  return pet::WatchConfig{"/bin/sh", {"-c", "echo $$ >> '" + starts.string() + "'; " + body}, delay, {}};
}

TEST(KeyWatch, HandsOnTheHelpersEventsInOrderAndSkipsTheRest) {
  TempDir dir;
  Events events;
  pet::KeyWatch watch(
      fake_helper(dir.path() / "starts",
                  "printf 'D 53 131072\\ngarbage\\nM 0\\n\\nD 10 0\\nU 0 65536\\n'; exec sleep 30", 10s),
      [&](const KeyEvent& e) { events.add(e); });
  ASSERT_TRUE(watch.start());
  ASSERT_TRUE(wait_until([&] { return events.get().size() >= 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events.get(), (std::vector<KeyEvent>{
                              {"Esc", true, true, false}, {"Mouse", true, false, false}, {"A", false, false, true}}));
  EXPECT_TRUE(watch.running());
}

TEST(KeyWatch, RestartsTheHelperAfterTheDelayAndReapsEveryChild) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  // "NOPERM" ends the reading although the helper would stay; the supervisor kills it.
  pet::KeyWatch watch(fake_helper(starts, "echo NOPERM; exec sleep 30", 300ms), [](const KeyEvent&) {});
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(watch.start());
  ASSERT_TRUE(wait_until([&] { return read_lines(starts).size() >= 3; }));
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 600ms) << "two restarts wait the delay twice";
  EXPECT_TRUE(watch.running());
  auto pids = read_lines(starts);
  // Every ended helper is gone, not a zombie.
  for (std::size_t i = 0; i + 1 < pids.size(); ++i) {
    pid_t pid = std::stoi(pids[i]);
    EXPECT_TRUE(wait_until([&] { return process_state(pid) == 0; }, 2s)) << "helper " << pid << " still there";
  }
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST(KeyWatch, AHelperThatEndsByItselfIsReapedAndRestarted) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  Events events;
  pet::KeyWatch watch(fake_helper(starts, "echo 'D 0 0'", 200ms), [&](const KeyEvent& e) { events.add(e); });
  ASSERT_TRUE(watch.start());
  ASSERT_TRUE(wait_until([&] { return read_lines(starts).size() >= 2 && events.get().size() >= 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST(KeyWatch, RacingStartsStartOneSupervisor) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  pet::KeyWatch watch(fake_helper(starts, "exec sleep 30", 10s), [](const KeyEvent&) {});
  std::atomic<int> won{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      if (watch.start()) ++won;
    });
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  ASSERT_TRUE(wait_until([&] { return !read_lines(starts).empty(); }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(read_lines(starts).size(), 1u);
  EXPECT_FALSE(watch.start());
}

TEST(KeyWatch, AStartWhoseThreadIsRefusedLeavesTheWatchStartable) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  auto config = fake_helper(starts, "exec sleep 30", 10s);
  int refusals = 1;
  config.start_thread = [&](std::function<void()> body) {
    if (refusals-- > 0) return false;
    std::thread(std::move(body)).detach();
    return true;
  };
  pet::KeyWatch watch(config, [](const KeyEvent&) {});
  EXPECT_FALSE(watch.start());
  EXPECT_FALSE(watch.running());
  EXPECT_TRUE(watch.start());
  EXPECT_TRUE(wait_until([&] { return !read_lines(starts).empty(); }));
}

TEST(KeyWatch, GivesUpWhenTheHelperCannotStartSoALaterStartTriesAgain) {
  TempDir dir;
  pet::KeyWatch watch(pet::WatchConfig{(dir.path() / "missing").string(), {}, 10ms, {}}, [](const KeyEvent&) {});
  EXPECT_TRUE(watch.start());
  EXPECT_TRUE(wait_until([&] { return !watch.running(); }));
  EXPECT_TRUE(watch.start());
}

TEST(KeyWatch, StoppingEndsTheHelper) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  pet::KeyWatch watch(fake_helper(starts, "exec sleep 30", 10s), [](const KeyEvent&) {});
  ASSERT_TRUE(watch.start());
  ASSERT_TRUE(wait_until([&] { return watch.child() != 0; }));
  pid_t helper = watch.child();
  watch.stop();
  EXPECT_FALSE(watch.running());
  EXPECT_EQ(process_state(helper), 0);
}

// The helper's standard input is the only thing tying it to the program: no other copy of the
// pipe may stay open, or a killed program would leave its helper behind.
TEST(KeyWatch, TheHelperEndsWhenTheProgramIsKilled) {
  TempDir dir;
  auto starts = dir.path() / "starts";
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // Two generations of helpers, so that the second one's pipe could leak into the first.
    static pet::KeyWatch watch(fake_helper(starts, "exec cat > /dev/null", 0ms), [](const KeyEvent&) {});
    static pet::KeyWatch other(fake_helper(dir.path() / "other", "exec cat > /dev/null", 0ms), [](const KeyEvent&) {});
    watch.start();
    other.start();
    for (;;) ::pause();
  }
  ASSERT_TRUE(wait_until([&] { return !read_lines(starts).empty() && !read_lines(dir.path() / "other").empty(); }));
  std::this_thread::sleep_for(100ms);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  for (const auto& file : {starts, dir.path() / "other"}) {
    pid_t helper = std::stoi(read_lines(file).at(0));
    EXPECT_TRUE(wait_until(
        [&] {
          char s = process_state(helper);
          return s == 0 || s == 'Z';
        },
        2s))
        << "helper " << helper << " outlived its program";
  }
}

// ---- The permission probe -------------------------------------------------------------------

struct ProbeCase {
  std::string name;
  std::string script;
  bool granted;
};

class Probes : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probes, AnswerTrueOnlyForAOne) {
  pet::ProbeConfig config{"/bin/sh", {"-c", GetParam().script}, 1500ms};
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(pet::check_watch_permission(config), GetParam().granted);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Supervisor, Probes,
                         testing::Values(ProbeCase{"One", "echo 1", true},
                                         ProbeCase{"OneInBlanks", "printf ' \\t1\\r\\n\\n'", true},
                                         ProbeCase{"StatusIsNotLookedAt", "printf 1; exit 3", true},
                                         ProbeCase{"Zero", "echo 0", false}, ProbeCase{"Eleven", "echo 11", false},
                                         ProbeCase{"Nothing", "true", false},
                                         ProbeCase{"NoPerm", "echo NOPERM; exit 2", false},
                                         ProbeCase{"StderrIsNotRead", "echo 1 >&2; echo 0", false},
                                         ProbeCase{"ReadsNoInput", "read x; echo \"$x\"1", true},
                                         ProbeCase{"HangsWithoutAnswer", "exec sleep 30", false},
                                         ProbeCase{"AnswersButNeverEnds", "echo 1; exec sleep 30", false}),
                         [](const auto& info) { return info.param.name; });

TEST(Probe, AProgramThatCannotStartAnswersFalse) {
  EXPECT_FALSE(pet::check_watch_permission(pet::ProbeConfig{"/nonexistent/tidlo-app", {}, 500ms}));
}

// ---- The real helper without a display ------------------------------------------------------

struct HelperRun {
  std::string out;
  int status;
};

HelperRun run_helper(std::vector<std::string> args) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::setenv("DISPLAY", ":65000", 1);
    ::unsetenv("XAUTHORITY");
    std::vector<char*> argv;
    std::string program = TIDLO_APP_BINARY;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Helper, WithoutADisplayWatchingSaysNopermAndEndsWithTwo) {
  HelperRun r = run_helper({"--keywatch-helper"});
  EXPECT_EQ(r.out, "NOPERM\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Helper, WithoutADisplayTheProbesAnswerZero) {
  for (auto args : {std::vector<std::string>{"--keywatch-helper", "--check"},
                    std::vector<std::string>{"--keywatch-helper", "--request"},
                    std::vector<std::string>{"--request", "--keywatch-helper", "--check"}}) {
    HelperRun r = run_helper(args);
    EXPECT_EQ(r.out, "0\n") << args.back();
    EXPECT_EQ(r.status, 0) << args.back();
  }
}

// ---- The watch commands ---------------------------------------------------------------------

struct SwitchCase {
  std::string name;
  bool enabled;
  bool probe;
  bool request;
  std::string answer;
  int requests;
  int starts;
  std::string status_after;
};

class WatchSwitches : public testing::TestWithParam<SwitchCase> {};

TEST_P(WatchSwitches, FollowTheDecisionTable) {
  const SwitchCase& c = GetParam();
  int requests = 0, starts = 0;
  bool granted = c.probe;
  pet::WatchSwitch sw({[&] { return granted; },
                       [&] {
                         ++requests;
                         if (c.request) granted = true;
                         return c.request;
                       },
                       [&] { ++starts; }});
  EXPECT_EQ(sw.set_enabled(c.enabled), c.answer);
  EXPECT_EQ(requests, c.requests);
  EXPECT_EQ(starts, c.starts);
  EXPECT_EQ(sw.status(), c.status_after);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WatchSwitches,
    testing::Values(SwitchCase{"OnWithAccess", true, true, false, "ok", 0, 1, "ok"},
                    SwitchCase{"OnAfterAGrantedRequest", true, false, true, "ok", 1, 1, "ok"},
                    SwitchCase{"OnWithARefusedRequest", true, false, false, "denied", 1, 1, "denied"},
                    SwitchCase{"OffWithAccessStillWatches", false, true, false, "off", 0, 1, "off"},
                    SwitchCase{"OffWithoutAccess", false, false, false, "off", 0, 0, "denied"}),
    [](const auto& info) { return info.param.name; });

TEST(WatchSwitch, ReportsDeniedBeforeTheSwitchAndFollowsTheLastSwitch) {
  pet::WatchSwitch sw({[] { return true; }, [] { return true; }, [] {}});
  EXPECT_EQ(sw.status(), "off");
  sw.set_enabled(true);
  EXPECT_EQ(sw.status(), "ok");
  sw.set_enabled(false);
  EXPECT_EQ(sw.status(), "off");
}

}  // namespace
