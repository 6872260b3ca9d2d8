// Window-drag regions: the window has no frame of its own, so a primary press on a region's
// background (not on one of its controls) moves the window. Use as v-drag-region.
import { attempt } from '../core/attempt.js'
import { isAppShell } from '../framework/core.js'
import { getCurrentWindow } from '../framework/window.js'

const CONTROLS = 'button, input, textarea, select, a, label, [role="button"], [contenteditable], [data-no-drag]'

export function isDragPress(event, region) {
  if (event.button !== 0) return false
  const target = event.target
  if (!target || typeof target.closest !== 'function') return false
  const control = target.closest(CONTROLS)
  return !control || !region.contains(control)
}

export function startWindowDrag(event) {
  if (!isAppShell() || !isDragPress(event, event.currentTarget)) return
  try {
    attempt(() => getCurrentWindow().startDragging())
  } catch {
    // the window just stays where it is
  }
}

export const vDragRegion = {
  mounted(el) {
    el.dataset.dragRegion = ''
    el.addEventListener('pointerdown', startWindowDrag)
  },
  unmounted(el) {
    el.removeEventListener('pointerdown', startWindowDrag)
  },
}
