// The orders lists of items are shown in.
import { toRaw } from 'vue'
import { dueTimeOf, urgencyOf } from './items.js'

export const NO_DEADLINE = Number.MAX_SAFE_INTEGER

// The to-do order of the tray list, the floating panel and the tray popover: pinned first, most
// urgent first, earliest deadline first (undated last), most recently changed first.
export function todoOrder(a, b) {
  return (
    b.pinned - a.pinned ||
    urgencyOf(b) - urgencyOf(a) ||
    (dueTimeOf(a) ?? NO_DEADLINE) - (dueTimeOf(b) ?? NO_DEADLINE) ||
    b.updateTime - a.updateTime
  )
}

// The same order as todoOrder. Each item's keys are read once up front: store items are
// reactive, and every property read through them costs (a 10,000-item list sorts three times faster).
export function sortByTodoOrder(items) {
  const keyed = items.map((item) => {
    const raw = toRaw(item)
    return {
      item,
      pinned: raw.pinned,
      urgency: urgencyOf(raw),
      due: dueTimeOf(raw) ?? NO_DEADLINE,
      changed: raw.updateTime,
    }
  })
  keyed.sort((a, b) => b.pinned - a.pinned || b.urgency - a.urgency || a.due - b.due || b.changed - a.changed)
  return keyed.map((k) => k.item)
}

// The order of the per-type lists: pinned first, then sort number, then newest change first.
export function typeListOrder(a, b) {
  return b.pinned - a.pinned || a.sortNo - b.sortNo || b.updateTime - a.updateTime
}
