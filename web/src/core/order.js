// The orders lists of items are shown in.
import { dueTimeOf, urgencyOf } from './items.js'

export const NO_DEADLINE = Number.MAX_SAFE_INTEGER

// The to-do order of the tray list, the floating panel and the tray popover: pinned first, most
// urgent first, earliest deadline first (undated last), most recently changed first.
export function todoOrder(a, b) {
  return (b.pinned - a.pinned) ||
    (urgencyOf(b) - urgencyOf(a)) ||
    ((dueTimeOf(a) ?? NO_DEADLINE) - (dueTimeOf(b) ?? NO_DEADLINE)) ||
    (b.updateTime - a.updateTime)
}

export function sortByTodoOrder(items) {
  return [...items].sort(todoOrder)
}

// The order of the per-type lists: pinned first, then sort number, then newest change first.
export function typeListOrder(a, b) {
  return (b.pinned - a.pinned) || (a.sortNo - b.sortNo) || (b.updateTime - a.updateTime)
}
