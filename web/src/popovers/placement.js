// Where the popover windows go next to the window that opened them, and where the date popover
// sits inside the edit popover's page. Requests carry physical desktop px and the asking
// window's scale; results are logical px unless named physical.
import { monitorRect } from '../core/monitors.js'

export const DATEPOP_WIDTH = 324
export const DATEPOP_POPOVER_WIDTH = 296
export const DATEPOP_INSET_X = 14
export const DATEPOP_INSET_TOP = 10
export const DATEPOP_ROOM_BELOW = 18
export const DATEPOP_ASSUMED_HEIGHT = 470
export const ANCHOR_GAP = 6
export const MONITOR_MARGIN = 4
export const EDITPOP_SIZE = Object.freeze({ width: 324, height: 520 })
export const EDITPOP_GAP = 10
export const ANCHORED_POPOVER_HEIGHT = 480

const NO_MONITOR = Object.freeze({ x: 0, y: 0, width: 3000, height: 2000 })

const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v))

export const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), Math.max(lo, hi))

// A scale that is not a positive number would turn every coordinate into NaN.
export const safeScale = (scale) => (finite(scale) && scale > 0 ? scale : 1)

const rects = (monitors) => (Array.isArray(monitors) ? monitors : []).map(monitorRect).filter(Boolean)
const contains = (m, x, y) => m.x <= x && x < m.x + m.width && m.y <= y && y < m.y + m.height

// The monitor under the anchor (else the first), in logical px.
export function findAnchorMonitor(request, monitors) {
  const s = safeScale(request?.scale)
  const list = rects(monitors)
  const m = list.find((r) => contains(r, request?.ax, request?.ay)) ?? list[0]
  if (!m) return { x: 0, y: 0, width: NO_MONITOR.width / s, height: NO_MONITOR.height / s }
  return { x: m.x / s, y: m.y / s, width: m.width / s, height: m.height / s }
}

// The date popover window's rectangle and its arrow, or null when the request has no usable anchor.
export function placeDatePop(request, m, popoverHeight) {
  const s = safeScale(request?.scale)
  if (!finite(request?.ax, request?.ay, popoverHeight) || !m || !finite(m.x, m.y, m.width, m.height)) return null
  const ax = request.ax / s
  const ay = request.ay / s
  const height = popoverHeight + DATEPOP_INSET_TOP + DATEPOP_ROOM_BELOW
  const x = clamp(ax - DATEPOP_WIDTH / 2, m.x + MONITOR_MARGIN, m.x + m.width - DATEPOP_WIDTH - MONITOR_MARGIN)
  let y = ay + ANCHOR_GAP - DATEPOP_INSET_TOP
  let arrow = 'top'
  if (y + height > m.y + m.height - MONITOR_MARGIN) {
    const above = ay - ANCHOR_GAP - height + DATEPOP_ROOM_BELOW
    if (above >= m.y + MONITOR_MARGIN) {
      y = above
      arrow = 'bottom'
    } else {
      y = Math.max(m.y + MONITOR_MARGIN, m.y + m.height - height - MONITOR_MARGIN)
    }
  }
  const arrowX = clamp(ax - x - DATEPOP_INSET_X, 14, 282)
  return { x, y, width: DATEPOP_WIDTH, height, arrow, arrowX, physical: { x: Math.round(x * s), y: Math.round(y * s) } }
}

// The edit popover window's position beside the asking window, or null when the request has no
// usable rectangles.
export function placeEditPopover(request, monitors) {
  const s = safeScale(request?.scale)
  const r0 = request?.rect
  const p0 = request?.panel
  if (!r0 || !p0 || !finite(r0.left, r0.top, r0.right, r0.bottom, p0.left, p0.right)) return null
  const cx = (r0.left + r0.right) / 2
  const cy = (r0.top + r0.bottom) / 2
  const list = rects(monitors)
  const hit = list.find((m) => contains(m, cx, cy)) ?? list[0]
  const m = hit
    ? { left: hit.x / s, top: hit.y / s, right: (hit.x + hit.width) / s, bottom: (hit.y + hit.height) / s }
    : { left: 0, top: 0, right: NO_MONITOR.width, bottom: NO_MONITOR.height }
  const r = { left: r0.left / s, top: r0.top / s, right: r0.right / s, bottom: r0.bottom / s }
  const { width: W, height: H } = EDITPOP_SIZE

  let x = p0.right / s + EDITPOP_GAP
  if (x + W > m.right - MONITOR_MARGIN) {
    x = p0.left / s - EDITPOP_GAP - W
    if (x < m.left + MONITOR_MARGIN) x = clamp(r.left, m.left + MONITOR_MARGIN, m.right - W - MONITOR_MARGIN)
  }
  let y = r.top - EDITPOP_GAP
  if (y + H > m.bottom - MONITOR_MARGIN) y = r.bottom - H + EDITPOP_GAP
  y = clamp(y, m.top + MONITOR_MARGIN, m.bottom - H - MONITOR_MARGIN)
  return { x, y, physical: { x: Math.round(x * s), y: Math.round(y * s) } }
}

// Where the date popover sits inside a page when anchored to an element there (page px).
export function placeAnchoredPopover(anchor, pageWidth, pageHeight) {
  const P = ANCHORED_POPOVER_HEIGHT
  let top = anchor.y + 10
  let arrow = 'top'
  if (top + P > pageHeight - 8) {
    const above = anchor.y - P - 10
    if (above >= 8) {
      top = above
      arrow = 'bottom'
    } else {
      top = Math.max(8, pageHeight - P - 8)
    }
  }
  const left = clamp(anchor.x - 148, 2, pageWidth - DATEPOP_POPOVER_WIDTH - 2)
  const arrowX = clamp(anchor.x - left, 14, 282)
  return { top, left, arrow, arrowX }
}
