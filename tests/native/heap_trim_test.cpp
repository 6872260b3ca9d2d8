// When the web process gives malloc's free pages back: only once it is quiet, only when enough is
// free, and again only after it has grown since the last time.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "framework/heap_trim.h"

namespace {

using framework::HeapSample;
using framework::HeapTrimWatch;

constexpr std::size_t MiB = HeapTrimWatch::kMiB;

// One sample: resident and free MiB, what a trim then would leave resident (MiB), and whether a
// trim is expected.
struct Step {
  double resident;
  double free;
  bool trim;
  double left = 0;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

class HeapTrimCase : public testing::TestWithParam<Case> {};

TEST_P(HeapTrimCase, TrimsOnlyWhenItShould) {
  HeapTrimWatch watch;
  int n = 0;
  for (const Step& s : GetParam().steps) {
    HeapSample sample{static_cast<std::size_t>(s.resident * MiB), static_cast<std::size_t>(s.free * MiB)};
    bool trim = watch.sample(sample);
    EXPECT_EQ(trim, s.trim) << "sample " << n;
    if (trim) watch.trimmed(static_cast<std::size_t>(s.left * MiB));
    ++n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, HeapTrimCase,
    testing::Values(
        Case{"the first sample has nothing to compare with", {{300, 50, false}}},
        Case{"quiet with plenty free", {{300, 50, false}, {300.5, 50, true, 250}}},
        Case{"still growing", {{300, 50, false}, {320, 50, false}, {340, 50, false}}},
        Case{"shrinking fast is not quiet either", {{300, 50, false}, {290, 50, false}, {290, 50, true, 250}}},
        Case{"too little free to be worth it", {{300, 7.9, false}, {300, 7.9, false}}},
        Case{"exactly the threshold free", {{300, 8, false}, {300, 8, true, 295}}},
        Case{"not again while it stays where the trim left it",
             {{300, 50, false}, {300, 50, true, 250}, {250, 50, false}, {250, 50, false}, {250.5, 50, false}}},
        Case{"again once it has grown anew and gone quiet",
             {{300, 50, false}, {300, 50, true, 250}, {250, 50, false}, {280, 50, false}, {280, 50, true, 260}}},
        Case{"a trim that gave little back is not repeated every sample",
             {{400, 20, false},
              {400, 20, true, 398},
              {400, 20, false},
              {401, 20, false},
              {402.5, 20, false},
              {402.6, 20, true, 402}}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
