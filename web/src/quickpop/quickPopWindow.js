// The tray popover behaves like a menu: it hides itself once the focus has gone elsewhere,
// but not while the edit or date popover it opened is in front. The waits let the focus settle
// on that popover (or back here) before deciding; a window query that fails keeps it shown.
import { attempt } from '../core/attempt.js'
import { invoke } from '../framework/core.js'
import { Window } from '../framework/window.js'
import { WebviewWindow } from '../framework/webviewWindow.js'
import { quietly } from '../core/attempt.js'
import { sendTo } from '../core/events.js'

export const FOCUS_SETTLE_MS = 60
export const POPOVER_SETTLE_MS = 150
export const OWN_LABEL = 'quickpop'

export const isWindowFocused = (label) => invoke('plugin:window|is_focused', { label })
export const isWindowVisible = (label) => new Window(label).isVisible()

export function createHideControl({
  hide,
  isFocused = isWindowFocused,
  isVisible = isWindowVisible,
  own = OWN_LABEL,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (id) => clearTimeout(id),
}) {
  const timers = new Set()

  function later(ms, decide) {
    const id = setTimer(async () => {
      timers.delete(id)
      let stay = true
      try {
        stay = await decide()
      } catch {
        stay = true
      }
      if (!stay) {
        try {
          await hide()
        } catch {
          // a window that cannot be hidden stays
        }
      }
    }, ms)
    timers.add(id)
  }

  return {
    hideIfFocusLeft() {
      later(FOCUS_SETTLE_MS, async () => {
        const [edit, date, self] = await Promise.all([isFocused('editpop'), isFocused('datepop'), isFocused(own)])
        return Boolean(edit || date || self)
      })
    },
    hideAfterPopoverClosed(label) {
      later(POPOVER_SETTLE_MS, async () => {
        if (await isFocused(own)) return true
        return Boolean(await isVisible(label))
      })
    },
    stop() {
      for (const id of timers) clearTimer(id)
      timers.clear()
    },
  }
}

// Brings the main window to the front, after sending it `event` when one is given.
export async function showMainWindow(event) {
  let main = null
  try {
    main = await WebviewWindow.getByLabel('main')
  } catch {
    return
  }
  if (!main) return
  if (event) await sendTo('main', event)
  // Each step is tried on its own.
  for (const step of [() => main.show(), () => main.unminimize(), () => main.setFocus()]) await quietly(step)
}

// Change notices pull at once, each of them. One that finds the engine busy is not dropped: the
// change may have landed after the running pull read the server, so it pulls again once free.
export const BUSY_RETRY_MS = 1000

export function createRefreshPuller({
  pull,
  isBusy = () => false,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (id) => clearTimeout(id),
  retryMs = BUSY_RETRY_MS,
}) {
  let retry = null

  function run() {
    if (isBusy()) {
      if (retry === null) {
        retry = setTimer(() => {
          retry = null
          run()
        }, retryMs)
      }
      return
    }
    // The pull reports its own failures.
    attempt(pull)
  }

  return {
    notify: run,
    stop() {
      if (retry !== null) clearTimer(retry)
      retry = null
    },
  }
}
