/*
 * Compares successive samples to decide when a trim is due; trimmed() sets the level from which
 * regrowth is measured.
 */
#include "heap_trim.h"

namespace framework {

namespace {

// Larger minus smaller, as unsigned subtraction would wrap.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool HeapTrimWatch::sample(const HeapSample& s) {
  bool quiet = previous_ && distance(s.resident, *previous_) < kQuiet;
  bool grown = !after_trim_ || s.resident >= *after_trim_ + kRegrowth;
  previous_ = s.resident;
  return quiet && grown && s.free_in_heap >= kWorthTrimming;
}

}  // namespace framework
