// Which quadrant of importance × urgency an open to-do belongs to, and the order inside one.
import { fromWallClock, wallClock } from '../../core/dates.js'
import { dueTimeOf, ITEM_TODO, urgencyOf } from '../../core/items.js'
import { NO_DEADLINE } from '../../core/order.js'

export const QUADRANTS = Object.freeze([
  { key: 'q1', title: '🔴 重要且紧急', hint: '马上做' },
  { key: 'q2', title: '🟠 重要不紧急', hint: '计划做' },
  { key: 'q3', title: '🟡 紧急不重要', hint: '尽快处理' },
  { key: 'q4', title: '⚪ 不重要不紧急', hint: '有空再做' },
])

export function endOfDay(now, zone) {
  const { year, month, day } = wallClock(now, zone)
  return fromWallClock({ year, month, day, hour: 23, minute: 59, second: 59, millisecond: 0 }, zone)
}

export function isUrgent(item, endOfToday) {
  const due = dueTimeOf(item)
  return due !== null && due <= endOfToday
}

export const isImportant = (item) => urgencyOf(item) >= 2

export function isOverdue(item, now) {
  const due = dueTimeOf(item)
  return due !== null && due < now
}

export function quadrantKey(item, endOfToday) {
  const urgent = isUrgent(item, endOfToday)
  if (isImportant(item)) return urgent ? 'q1' : 'q2'
  return urgent ? 'q3' : 'q4'
}

export function quadrantOrder(a, b) {
  return (
    b.pinned - a.pinned || (dueTimeOf(a) ?? NO_DEADLINE) - (dueTimeOf(b) ?? NO_DEADLINE) || b.updateTime - a.updateTime
  )
}

// The view's quadrants straight from the store's items in one pass: open top-level to-dos only.
// Membership changes with the day, not the minute, so it takes the end of today.
export function quadrantsOf(items, endOfToday) {
  const out = Object.fromEntries(QUADRANTS.map((q) => [q.key, []]))
  for (const item of items) {
    if (item.type !== ITEM_TODO || item.parentId !== null || item.done) continue
    out[quadrantKey(item, endOfToday)].push(item)
  }
  for (const list of Object.values(out)) list.sort(quadrantOrder)
  return out
}
