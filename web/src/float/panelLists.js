// The floating panel's lists and texts: which to-dos each tab shows and in which order, today's
// schedules and notes, the ball's count and alert, and the small texts of a row. Pure functions of
// the items and the panel clock, in local time (or in `zone`, which tests use to pin one).
import { formatTime, fromWallClock, isSameDay, wallClock } from '../core/dates.js'
import { dueTimeOf, ITEM_NOTE, ITEM_SCHEDULE, ITEM_TODO } from '../core/items.js'
import { sortByTodoOrder, todoOrder } from '../core/order.js'
import { dayBounds, isInTodayList, isOverdue } from '../core/dayRules.js'

export const FLOAT_TABS = Object.freeze([
  { key: 'today', label: '今日' },
  { key: 'all', label: '全部' },
  { key: 'upcoming', label: '未开始' },
  { key: 'done', label: '已完成' },
])

const EMPTY_TEXTS = {
  today: '今天没有到期事项 🎉',
  upcoming: '没有未开始的待办',
  done: '还没有完成的待办',
  all: '暂无待办',
}

// Start and end of the clock's day (the end is 23:59:59.000) and the start of the next one.
export function panelBounds(now, zone) {
  const b = dayBounds(now, zone)
  const { year, month, day } = wallClock(now, zone)
  return { ...b, startOfTomorrow: fromWallClock({ year, month, day: day + 1 }, zone) }
}

// Open before done, then the to-do order shared with the tray.
export function floatTodoOrder(a, b) {
  return a.done - b.done || todoOrder(a, b)
}

const live = (item) => item && item.deleted !== 1

// A done to-do belongs to today by its deadline, or by its date when it has no deadline.
function inToday(item, b, zone) {
  if (item.done === 0) return isInTodayList(item, b, zone)
  return isSameDay(dueTimeOf(item), b.now, zone)
}

function isUpcoming(item, b) {
  return item.done === 0 && item.dueAt !== null && item.dueAt >= b.startOfTomorrow && item.endAt === null
}

// Every list of the panel for the items of the store and the panel clock: one pass sorts the
// items into kinds, one sort orders the to-dos, and each tab takes its rows from that order (a
// stable sort keeps the same order for any part of a list).
export function panelLists(items, now, zone) {
  const list = Array.isArray(items) ? items : Object.values(items ?? {})
  const b = panelBounds(now, zone)
  const todos = []
  const schedules = []
  const notes = []
  for (const item of list) {
    if (!live(item)) continue
    if (item.type === ITEM_TODO) {
      if (item.parentId === null) todos.push(item)
    } else if (item.type === ITEM_SCHEDULE) {
      if (isSameDay(item.dueAt, now, zone)) schedules.push(item)
    } else if (item.type === ITEM_NOTE && isSameDay(item.updateTime, now, zone)) {
      notes.push(item)
    }
  }
  const ordered = sortByTodoOrder(todos)
  const all = []
  const done = []
  for (const item of ordered) (item.done === 1 ? done : all).push(item)
  all.push(...done)
  const today = []
  const upcoming = []
  for (const item of all) {
    if (inToday(item, b, zone)) today.push(item)
    if (isUpcoming(item, b)) upcoming.push(item)
  }
  return {
    today,
    upcoming,
    done,
    all,
    schedules: schedules.sort((x, y) => x.dueAt - y.dueAt),
    notes: notes.sort((x, y) => y.updateTime - x.updateTime),
  }
}

// What the collapsed ball shows: today's open count, and whether any of today's items is overdue.
export function ballBadge(todayList, now) {
  return {
    count: todayList.filter((item) => item.done === 0).length,
    alert: todayList.some((item) => isOverdue(item, now)),
  }
}

export function tabList(lists, tab) {
  return lists[tab] ?? lists.today
}

// The empty text of a tab, or null when something is shown (today counts its schedules and notes).
export function emptyTextFor(tab, lists) {
  if (tabList(lists, tab).length > 0) return null
  if (tab === 'today' && (lists.schedules.length > 0 || lists.notes.length > 0)) return null
  return EMPTY_TEXTS[tab] ?? EMPTY_TEXTS.today
}

// The first rule that applies: done, overdue, deadline today, start date, deadline.
export function timeLineText(item, now, zone) {
  if (item.done === 1) return '已完成'
  if (isOverdue(item, now)) return `逾期 截止 ${formatTime(dueTimeOf(item), true, zone)}`
  if (item.endAt !== null && isSameDay(item.endAt, now, zone)) return '今日截止'
  if (item.endAt === null) {
    if (item.dueAt !== null && !isSameDay(item.dueAt, now, zone)) return ` 开始 ${formatTime(item.dueAt, true, zone)}`
    return '今天'
  }
  return `截止 ${formatTime(item.endAt, true, zone)}`
}

export function panelTitle(profile) {
  return `${profile?.nickname || 'tidlo'}的清单`
}
