// One in-place text edit (a rename, say): Enter or leaving the field commits, Escape cancels.
// The first of the three settles the edit. Removing the field after Enter or Escape fires a
// blur, which must neither save a second time nor save the text Escape threw away; and the
// Enter that picks an input-method candidate is not a commit.
import { createEnterGuard } from '../../core/enterKey.js'

// commit(): answers false when it could not take the text now (the edit then stays open).
export function createInlineEdit({ commit, cancel = () => {}, now } = {}) {
  const enter = createEnterGuard(now)
  let settled = false

  function tryCommit() {
    if (settled) return
    settled = true
    if (commit() === false) settled = false
  }

  return {
    get settled() {
      return settled
    },
    compositionStart: () => enter.compositionStart(),
    compositionEnd: () => enter.compositionEnd(),
    keydown(event) {
      if (settled) return
      if (event?.key === 'Escape') {
        settled = true
        cancel()
        return
      }
      if (enter.isSubmitEnter(event)) {
        event.preventDefault?.()
        tryCommit()
      }
    },
    blur() {
      tryCommit()
    },
    // The field goes away for another reason (unmount, a tab change): nothing more happens.
    dispose() {
      settled = true
    },
  }
}
