// A window's asked size or place: answered until the window system confirms it or the hold runs out.
#include "framework/pending_geometry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Place = std::pair<int, int>;
using Pending = framework::PendingGeometry<Place>;
// Times are offsets from this fixed point and are passed in explicitly, so no test sleeps or reads
// a real clock.
const Pending::Clock::time_point t0{};

TEST(PendingGeometry, NothingAskedLeavesTheWindowToAnswer) {
  Pending p({10, 20});
  EXPECT_EQ(p.answer(t0), std::nullopt);
  EXPECT_EQ(p.asked(), Place(10, 20));
}

TEST(PendingGeometry, AnswersTheAskedValueUntilTheWindowSystemReportsIt) {
  Pending p;
  p.ask({300, 400}, t0);
  EXPECT_EQ(p.answer(t0 + 10ms), Place(300, 400));
  // Where the window stood before the ask, or any other place, settles nothing.
  p.seen({0, 0});
  // One coordinate off by one, 401 against 400, is no confirmation: the whole pair has to match.
  p.seen({300, 401});
  EXPECT_EQ(p.answer(t0 + 20ms), Place(300, 400));
  p.seen({300, 400});
  EXPECT_EQ(p.answer(t0 + 30ms), std::nullopt);
  EXPECT_EQ(p.asked(), Place(300, 400));
}

TEST(PendingGeometry, LetsGoWhenTheWindowSystemNeverConfirms) {
  Pending p;
  p.ask({300, 400}, t0);
  // The hold excludes its own end: one millisecond before `kHold` the ask still answers, at
  // exactly `kHold` it does not.
  EXPECT_EQ(p.answer(t0 + Pending::kHold - 1ms), Place(300, 400));
  EXPECT_EQ(p.answer(t0 + Pending::kHold), std::nullopt);
}

TEST(PendingGeometry, ALaterAskHoldsAnewAndOnlyItsOwnReportSettlesIt) {
  Pending p;
  p.ask({1, 1}, t0);
  p.ask({2, 2}, t0 + 200ms);
  p.seen({1, 1});
  EXPECT_EQ(p.answer(t0 + 300ms), Place(2, 2));
  // The hold counts from the second ask, so it ends at 200 ms plus `kHold`, not at `kHold` after
  // `t0`.
  EXPECT_EQ(p.answer(t0 + 200ms + Pending::kHold), std::nullopt);
}

TEST(PendingGeometry, AdoptingTheWindowsValueKeepsAPendingAsk) {
  Pending p({5, 5});
  p.adopt({6, 6}, t0);
  EXPECT_EQ(p.asked(), Place(6, 6));
  EXPECT_EQ(p.answer(t0), std::nullopt);
  p.ask({7, 7}, t0);
  // The same call replaced the value above because nothing was pending; here the ask for {7, 7} is
  // still held, so {8, 8} is dropped.
  p.adopt({8, 8}, t0 + 10ms);
  EXPECT_EQ(p.asked(), Place(7, 7));
  EXPECT_EQ(p.answer(t0 + 10ms), Place(7, 7));
}

}  // namespace
