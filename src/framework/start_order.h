// When the views after the first start loading their pages: they share its web process, and
// loaded before its first frame is drawn they only delay that frame.
#pragma once

namespace framework {

class StartOrder {
 public:
  // The longest the others wait after the first page has loaded in a shown window, for an engine
  // that never reports the paint.
  static constexpr int kAfterLoadMs = 2000;
  // The longest they wait from the start, for a first page that never loads.
  static constexpr int kAfterStartMs = 5000;

  enum class Step {
    FirstPainted,       // the first page drew its first frame with content
    FirstLoaded,        // the first page has loaded in a shown window
    FirstLoadedHidden,  // the first page has loaded in a hidden window, which draws nothing
    WaitOver,           // one of the waits above ran out
  };
  enum class Action { None, LoadOthers, WaitAfterLoad };

  Action on(Step step) {
    if (released_) return Action::None;
    if (step == Step::FirstLoaded) return Action::WaitAfterLoad;
    released_ = true;
    return Action::LoadOthers;
  }

 private:
  bool released_ = false;
};

}  // namespace framework
