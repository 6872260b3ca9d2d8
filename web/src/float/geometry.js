// Placement rules of the float window, as plain functions. Positions and monitor rectangles are
// physical desktop pixels; window sizes asked for are logical pixels. Nothing here reaches a
// window: callers read the window, ask these rules, and apply what they answer.
import { monitorRect } from '../core/monitors.js'

export const PANEL_WIDTH = 300
export const PANEL_MIN_HEIGHT = 150
export const PANEL_MAX_HEIGHT = 780
export const PANEL_FALLBACK_HEIGHT = 460
export const PANEL_EXTRA_HEIGHT = 6
export const BALL_SIZE = Object.freeze({ width: 64, height: 64 })
export const CAT_SIZE = Object.freeze({ width: 196, height: 186 })

export const HEIGHT_DEAD_BAND = 3
export const HEIGHT_EASE = 0.25
export const MEASURE_DELAY_MS = 60
export const KEEP_INSIDE_DELAY_MS = 160

export const DRAG_START_PX = 4
export const CLICK_SLOP_PX = 5

// A ball counts as on a monitor up to 8 px past its top-left edges and while 40 px of it remain
// inside; one that is not is put this far from the first monitor's bottom-right corner.
export const ON_SCREEN_SLACK = 8
export const ON_SCREEN_KEEP = 40
export const FALLBACK_INSET = Object.freeze({ x: 140, y: 180 })

export const NO_POSITION = Object.freeze({ x: -1, y: -1 })

const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v))

export function ballWindowSize(catForm) {
  return catForm ? CAT_SIZE : BALL_SIZE
}

export function clampPanelHeight(h) {
  if (!finite(h)) return PANEL_MIN_HEIGHT
  return Math.min(PANEL_MAX_HEIGHT, Math.max(PANEL_MIN_HEIGHT, h))
}

// Header, list content and footer, rounded up, plus a little room; inside the panel's limits.
export function panelHeightFor({ header = 0, content = 0, footer = 0 } = {}) {
  const sum = [header, content, footer].reduce((a, v) => a + (finite(v) && v > 0 ? v : 0), 0)
  return clampPanelHeight(Math.ceil(sum) + PANEL_EXTRA_HEIGHT)
}

// A change below the dead band is not worth a resize.
export function needsResize(measured, target) {
  return finite(measured, target) && Math.abs(measured - target) >= HEIGHT_DEAD_BAND
}

// One frame of the height animation: the new current height, the height to give the window
// (null: leave it), and whether the animation has arrived.
export function heightStep(current, target) {
  const diff = target - current
  if (Math.abs(diff) < 1) {
    return { current: target, set: Math.round(current) === target ? null : target, shown: target, done: true }
  }
  const next = current + diff * HEIGHT_EASE
  const rounded = Math.round(next)
  return { current: next, set: rounded, shown: rounded, done: false }
}

// Where the window goes so that no edge sticks out of the monitor (its top-left corner wins when
// the window is the larger one), or null when it may stay where it is.
export function keepInside(pos, size, monitor) {
  const m = monitorRect(monitor)
  if (!m || !pos || !size || !finite(pos.x, pos.y, size.width, size.height)) return null
  const x = Math.min(Math.max(pos.x, m.x), Math.max(m.x + m.width - size.width, m.x))
  const y = Math.min(Math.max(pos.y, m.y), Math.max(m.y + m.height - size.height, m.y))
  return x === pos.x && y === pos.y ? null : { x, y }
}

// A stored position is applied only when both coordinates are 0 or more.
export function canApply(pos) {
  return Boolean(pos) && finite(pos.x, pos.y) && pos.x >= 0 && pos.y >= 0
}

export function isOnMonitor(pos, monitor) {
  const m = monitorRect(monitor)
  if (!m) return false
  return (
    pos.x >= m.x - ON_SCREEN_SLACK &&
    pos.x <= m.x + m.width - ON_SCREEN_KEEP &&
    pos.y >= m.y - ON_SCREEN_SLACK &&
    pos.y <= m.y + m.height - ON_SCREEN_KEEP
  )
}

// What to do with a stored ball position: leave it ('skip' when there is none to check, 'keep'
// when it is on a monitor or no monitor is known) or move it to the fall-back spot ('move', `to`).
export function ballOnScreen(pos, monitors) {
  if (!pos || !finite(pos.x, pos.y) || (pos.x < 0 && pos.y < 0)) return { action: 'skip' }
  const rects = (Array.isArray(monitors) ? monitors : []).map(monitorRect).filter(Boolean)
  if (rects.length === 0) return { action: 'keep' }
  if (rects.some((m) => isOnMonitor(pos, m))) return { action: 'keep' }
  const first = rects[0]
  return {
    action: 'move',
    to: {
      x: Math.round(first.x + first.width - FALLBACK_INSET.x),
      y: Math.round(first.y + first.height - FALLBACK_INSET.y),
    },
  }
}

// "x,y" for log lines; a coordinate that is not stored reads -1.
export function positionText(pos) {
  const part = (v) => (finite(v) ? String(v) : '-1')
  return `${part(pos?.x)},${part(pos?.y)}`
}

// A position record from local storage: an object whose x and y are both numbers.
export function parseStoredPosition(raw) {
  if (typeof raw !== 'string' || raw === '') return null
  let value
  try {
    value = JSON.parse(raw)
  } catch {
    return null
  }
  if (value === null || typeof value !== 'object' || !finite(value.x, value.y)) return null
  return { x: value.x, y: value.y }
}

// The native answer of the stored ball point: a list whose first two elements are numbers.
export function parseNativeBall(answer) {
  if (!Array.isArray(answer) || !finite(answer[0], answer[1])) return null
  return { x: answer[0], y: answer[1] }
}

// The native side stores signed 32-bit integers.
export function toStoredPoint(x, y) {
  if (!finite(x, y)) return null
  const clamp = (v) => Math.min(2147483647, Math.max(-2147483648, Math.round(v)))
  return { x: clamp(x), y: clamp(y) }
}

// The plain ball's pointer: a press remembers where; a move of 4 px or more along either axis
// starts a window drag (once); a release without a drag, less than 5 px from the press along both
// axes, is a click. Answers the next state and what to do ('drag', 'expand' or null).
export const BALL_POINTER_IDLE = Object.freeze({ pressed: false, dragging: false, x: 0, y: 0 })

export function ballPointer(state, event) {
  const s = state ?? BALL_POINTER_IDLE
  if (event.type === 'press') {
    return { state: { pressed: true, dragging: false, x: event.x, y: event.y }, action: null }
  }
  if (event.type === 'move') {
    if (!s.pressed || s.dragging) return { state: s, action: null }
    if (Math.abs(event.x - s.x) >= DRAG_START_PX || Math.abs(event.y - s.y) >= DRAG_START_PX) {
      return { state: { ...s, dragging: true }, action: 'drag' }
    }
    return { state: s, action: null }
  }
  if (event.type === 'release') {
    const click =
      s.pressed && !s.dragging && Math.abs(event.x - s.x) < CLICK_SLOP_PX && Math.abs(event.y - s.y) < CLICK_SLOP_PX
    return { state: { ...s, pressed: false }, action: click ? 'expand' : null }
  }
  return { state: s, action: null }
}
