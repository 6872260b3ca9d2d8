// The order in which the views load at start: the others after the first one's first frame.
#include "framework/start_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::StartOrder;
using Step = StartOrder::Step;
using Action = StartOrder::Action;

// One start: `actions[i]` is the expected answer to `steps[i]`, so both lists have the same
// length. `name` becomes part of the test's name and must be unique.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Action> actions;
};

class StartOrderTest : public ::testing::TestWithParam<Case> {};

// One StartOrder takes all the steps, so each answer depends on those before it. Comparing the
// whole list also proves that LoadOthers is not given twice.
TEST_P(StartOrderTest, LoadsTheOthersOnceAtTheRightStep) {
  StartOrder order;
  std::vector<Action> got;
  for (Step s : GetParam().steps) got.push_back(order.on(s));
  EXPECT_EQ(got, GetParam().actions);
}

// A paint, a hidden load or the end of the wait releases the others, whichever comes first;
// FirstLoaded alone only starts the wait.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartOrderTest,
    ::testing::Values(
        Case{"loaded_then_painted",
             {Step::FirstLoaded, Step::FirstPainted, Step::WaitOver},
             {Action::WaitAfterLoad, Action::LoadOthers, Action::None}},
        Case{"painted_before_load_finished",
             {Step::FirstPainted, Step::FirstLoaded, Step::WaitOver},
             {Action::LoadOthers, Action::None, Action::None}},
        Case{"hidden_first_window", {Step::FirstLoadedHidden, Step::FirstPainted}, {Action::LoadOthers, Action::None}},
        Case{"no_paint_reported",
             {Step::FirstLoaded, Step::WaitOver, Step::FirstPainted},
             {Action::WaitAfterLoad, Action::LoadOthers, Action::None}},
        Case{"first_page_never_loads", {Step::WaitOver, Step::FirstLoaded}, {Action::LoadOthers, Action::None}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
