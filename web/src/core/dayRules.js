// The day rules every listing window shares: the bounds of the clock's day and week, and which
// items are overdue or belong to today's or the week's list. Pure functions of a clock, in local
// time (or in `zone`, an IANA zone, which tests use to pin one).
import { fromWallClock, wallClock } from './dates.js'
import { dueTimeOf } from './items.js'

export const WEEK_SPAN_MS = 518_400_000

// Start and end of the clock's day (the end is 23:59:59.000) and the week list's limit, which is
// six times 24 hours after the end of today, not six calendar days.
export function dayBounds(now, zone) {
  const { year, month, day } = wallClock(now, zone)
  const endOfToday = fromWallClock({ year, month, day, hour: 23, minute: 59, second: 59 }, zone)
  return {
    now,
    startOfToday: fromWallClock({ year, month, day }, zone),
    endOfToday,
    weekLimit: endOfToday + WEEK_SPAN_MS,
  }
}

export function endOfTodayAt(now = Date.now(), zone) {
  return dayBounds(now, zone).endOfToday
}

const boundsOf = (clock, zone) =>
  typeof clock === 'object' && clock !== null ? clock : dayBounds(clock ?? Date.now(), zone)

export function isOverdue(item, now = Date.now()) {
  const d = dueTimeOf(item)
  return item?.done === 0 && d !== null && d < (typeof now === 'object' ? now.now : now)
}

// Undated items, items whose span touches today, and open items overdue from an earlier day.
export function isInTodayList(item, now = Date.now(), zone) {
  const b = boundsOf(now, zone)
  if (item.dueAt == null && item.endAt == null) return true
  const start = item.dueAt ?? -Infinity
  const end = item.endAt ?? item.dueAt ?? Infinity
  if (start <= b.endOfToday && end >= b.startOfToday) return true
  return item.done === 0 && dueTimeOf(item) < b.startOfToday
}

export function isInWeekList(item, now = Date.now(), zone) {
  const b = boundsOf(now, zone)
  if (item.endAt == null) return item.dueAt != null && item.dueAt <= b.weekLimit
  return item.endAt <= b.weekLimit
}
