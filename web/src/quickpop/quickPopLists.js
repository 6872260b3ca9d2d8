// The tray popover's lists: which to-dos each tab shows, their order, the date groups of a list
// and the small texts of the head, the groups and a row. Pure functions of the items and the
// popover clock, in local time (or in `zone`, which tests use to pin one).
import { formatTime, fromWallClock, isSameDay, wallClock } from '../core/dates.js'
import { dueTimeOf, ITEM_TODO } from '../core/items.js'
import { sortByTodoOrder } from '../core/order.js'
import { dayBounds, isInTodayList, isOverdue } from '../core/dayRules.js'

export const QUICKPOP_TABS = Object.freeze([
  { key: 'today', label: '今天' },
  { key: 'upcoming', label: '未开始' },
  { key: 'done', label: '已完成' },
  { key: 'all', label: '全部' },
])

export const EMPTY_TEXT = '这里没有待办 🎉'

// The groups in the order they are shown; "已完成" always comes last.
export const BUCKETS = Object.freeze([
  { key: 'overdue', label: '已逾期' },
  { key: 'today', label: '今天' },
  { key: 'tomorrow', label: '明天' },
  { key: 'week', label: '本周' },
  { key: 'later', label: '以后' },
  { key: 'undated', label: '无日期' },
])
export const DONE_BUCKET = Object.freeze({ key: 'done', label: '已完成' })

// Start and end of the clock's day (the end is 23:59:59.000), the start of tomorrow, and the
// end of the week window, six times 24 hours after the end of today.
export function quickPopBounds(now, zone) {
  const b = dayBounds(now, zone)
  const { year, month, day } = wallClock(now, zone)
  return { ...b, startOfTomorrow: fromWallClock({ year, month, day: day + 1 }, zone) }
}

export function quickPopTodos(items) {
  const list = Array.isArray(items) ? items : Object.values(items ?? {})
  return list.filter((item) => item && item.type === ITEM_TODO && item.parentId === null && item.deleted === 0)
}

// Open items by the to-do lists' today rule; done ones by the day they were due.
function inToday(item, b, zone) {
  if (item.done === 0) return isInTodayList(item, b, zone)
  return isSameDay(dueTimeOf(item), b.now, zone)
}

const RULES = {
  today: inToday,
  upcoming: (item, b) => item.done === 0 && item.dueAt !== null && item.dueAt > b.endOfToday && item.endAt === null,
  done: (item) => item.done === 1,
  all: () => true,
}

export function tabKey(tab) {
  return Object.hasOwn(RULES, tab) ? tab : 'today'
}

// The list of a tab, in the to-do order (pinned, urgency, due time, latest change).
export function quickPopList(items, tab, now, zone) {
  const b = quickPopBounds(now, zone)
  const rule = RULES[tabKey(tab)]
  return sortByTodoOrder(quickPopTodos(items).filter((item) => rule(item, b, zone)))
}

// The group of an open item: the first rule that applies.
export function bucketOf(item, now, zone) {
  const b = quickPopBounds(now, zone)
  const due = dueTimeOf(item)
  if (due === null) return 'undated'
  if (isOverdue(item, now)) return 'overdue'
  if ((item.dueAt !== null && item.dueAt <= b.endOfToday && due >= b.startOfToday) || isSameDay(due, now, zone)) {
    return 'today'
  }
  if (isSameDay(due, b.startOfTomorrow, zone)) return 'tomorrow'
  if (due <= b.weekLimit) return 'week'
  return 'later'
}

// The non-empty groups of a list, in show order, each keeping the list's order.
export function quickPopBuckets(list, now, zone) {
  const groups = new Map(BUCKETS.map((g) => [g.key, []]))
  const done = []
  for (const item of list) {
    if (item.done === 1) done.push(item)
    else groups.get(bucketOf(item, now, zone)).push(item)
  }
  const out = BUCKETS.filter((g) => groups.get(g.key).length > 0).map((g) => ({ ...g, items: groups.get(g.key) }))
  if (done.length > 0) out.push({ ...DONE_BUCKET, items: done })
  return out
}

export function tabLabel(tab) {
  return QUICKPOP_TABS.find((t) => t.key === tabKey(tab)).label
}

export function headText(tab, count) {
  return `${tabLabel(tab)}清单 · ${count}`
}

export function groupHeader(group) {
  return `${group.label}（${group.items.length}）`
}

// Empty without a due time; the date is added when the due time is not today.
export function rowTimeLabel(item, now, zone) {
  const due = dueTimeOf(item)
  if (due === null) return ''
  return formatTime(due, !isSameDay(due, now, zone), zone)
}
