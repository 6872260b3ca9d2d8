// The panel's answer to change notices: at most one full pull per 3 s. A notice inside the 3 s
// is not lost: it arms one pull for when the 3 s are over, since the change it announces may have
// landed after the pull that was already made. A pull that cannot run because the page's engine
// is busy is tried again 3 s later for the same reason.
import { attempt } from '../core/attempt.js'

export const REFRESH_GAP_MS = 3000

export function createRefreshGate({
  pull,
  isBusy = () => false,
  now = () => Date.now(),
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (id) => clearTimeout(id),
  gapMs = REFRESH_GAP_MS,
}) {
  let lastAccepted = -Infinity
  let trailing = null

  function run() {
    if (isBusy()) {
      arm(now() + gapMs)
      return
    }
    // The pull reports its own failures.
    attempt(pull)
  }

  function arm(at) {
    if (trailing !== null) return
    trailing = setTimer(
      () => {
        trailing = null
        lastAccepted = now()
        run()
      },
      Math.max(0, at - now()),
    )
  }

  return {
    notify() {
      const t = now()
      if (t - lastAccepted >= gapMs) {
        // A pull now also covers whatever a pending one was waiting for.
        if (trailing !== null) clearTimer(trailing)
        trailing = null
        lastAccepted = t
        run()
      } else {
        arm(lastAccepted + gapMs)
      }
    },
    stop() {
      if (trailing !== null) clearTimer(trailing)
      trailing = null
    },
  }
}
