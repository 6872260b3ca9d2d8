// When the web process gives the free pages of its malloc heap back to the system.
//
// Without a GPU every painted tile is a malloc block, and a burst of work (a sign-in that brings
// thousands of items, a long scroll) frees tens of megabytes in the middle of the heap, where
// malloc keeps them for good: about 50 MB after a sign-in with 10,000 to-dos. Giving them back
// costs a few milliseconds, and the next burst pays again to fault them in, so it happens only
// once the process has been quiet for a sample, and again only after it has grown anew.
#pragma once

#include <cstddef>
#include <optional>

namespace framework {

struct HeapSample {
  std::size_t resident = 0;      // the process's own resident bytes, mapped files left out
  std::size_t free_in_heap = 0;  // bytes malloc holds free in its arenas
};

class HeapTrimWatch {
 public:
  static constexpr std::size_t kMiB = 1024 * 1024;
  // Resident size moving less than this between two samples counts as quiet.
  static constexpr std::size_t kQuiet = kMiB;
  // Less free in the heap is not worth the faults of the next burst.
  static constexpr std::size_t kWorthTrimming = 8 * kMiB;
  // Growth since the last trim before another one: a trim that gave little back is not repeated
  // every sample.
  static constexpr std::size_t kRegrowth = 4 * kMiB;

  // Takes one sample; answers whether to trim now.
  bool sample(const HeapSample& s);
  // What a trim left resident.
  void trimmed(std::size_t resident_after) { after_trim_ = resident_after; }

 private:
  std::optional<std::size_t> previous_;
  std::optional<std::size_t> after_trim_;
};

}  // namespace framework
