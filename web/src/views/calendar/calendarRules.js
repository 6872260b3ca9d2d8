// The calendar view's rules, apart from the DOM: which items fall on which day, the month grid,
// the colours, and the new-item form's times. Every function takes an optional IANA zone last;
// without one it uses the page's own zone.
import { fromWallClock, occursOnDay, startOfDay, wallClock } from '../../core/dates.js'
import { ITEM_ANNIVERSARY, ITEM_SCHEDULE, ITEM_TODO } from '../../core/items.js'

export const CALENDAR_PALETTE = Object.freeze([
  '#e4738c',
  '#e7925c',
  '#d9b45a',
  '#7bbf72',
  '#5cb8c9',
  '#7b96e0',
  '#a585d6',
  '#c98db8',
])

export const WEEKDAY_HEADS = Object.freeze(['日', '一', '二', '三', '四', '五', '六'])

export const BARS_PER_CELL = 3

export function itemColor(item) {
  if (item.color) return item.color
  return CALENDAR_PALETTE[((item.id % 8) + 8) % 8]
}

// Local midnight to the next local midnight less 1 ms, so a day with a clock change still covers
// its whole length.
export function dayBounds(day, zone) {
  const start = startOfDay(day, zone)
  const { year, month, day: date } = wallClock(start, zone)
  return { start, end: fromWallClock({ year, month, day: date + 1 }, zone) - 1 }
}

export function itemOnCalendarDay(item, day, zone) {
  return onDay(item, dayBounds(day, zone), zone)
}

// Within the day's bounds is the same test as falling on that local day, and cheap enough to run
// for every item on every day of a month.
function onDay(item, { start, end }, zone) {
  const within = (t) => t !== null && t >= start && t <= end
  if (item.type === ITEM_ANNIVERSARY) return occursOnDay(item, start, zone)
  if (within(item.dueAt)) return true
  if (item.dueAt !== null && item.endAt !== null) return item.dueAt <= end && item.endAt >= start
  return item.type === ITEM_SCHEDULE && within(item.endAt)
}

// The first day of the month `delta` months from the one `month` lies in, at local midnight.
export function monthStart(month, delta = 0, zone) {
  const { year, month: m } = wallClock(month, zone)
  return fromWallClock({ year, month: m + delta, day: 1 }, zone)
}

function daysInMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate()
}

// The index of the day (of `starts`, ascending day starts) that holds t, t being within them.
function dayIndexOf(starts, t) {
  let lo = 0
  let hi = starts.length - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (starts[mid] <= t) lo = mid
    else hi = mid - 1
  }
  return lo
}

// An anniversary can only fall on its own month and day, or on 1 March for a yearly 29 February
// in a common year; the one-day rule settles each such day.
function anniversaryDays(item, starts, month, zone) {
  if (item.dueAt === null || item.dueAt === undefined) return []
  const base = wallClock(item.dueAt, zone)
  const candidates = []
  if (base.month === month) candidates.push(base.day - 1)
  if (base.month === 2 && base.day === 29 && month === 3) candidates.push(0)
  return candidates.filter((i) => i < starts.length && occursOnDay(item, starts[i], zone))
}

// The month's days (indices into `starts`, ascending) an item falls on, by the same rules as
// onDay but found from its times, so that a month costs one pass over the items.
function daysOfItem(item, starts, monthEnd, month, zone) {
  const last = starts.length - 1
  const inMonth = (t) => t !== null && t !== undefined && t >= starts[0] && t <= monthEnd
  if (item.type === ITEM_ANNIVERSARY) return anniversaryDays(item, starts, month, zone)
  const { dueAt, endAt } = item
  if (dueAt !== null && dueAt !== undefined && endAt !== null && endAt !== undefined) {
    const days = []
    const lo = dueAt < starts[0] ? 0 : dueAt > monthEnd ? last + 1 : dayIndexOf(starts, dueAt)
    const hi = endAt > monthEnd ? last : endAt < starts[0] ? -1 : dayIndexOf(starts, endAt)
    for (let i = lo; i <= hi; i += 1) days.push(i)
    // An end before the start still leaves the item on its start day.
    if (hi < lo && inMonth(dueAt)) days.push(lo)
    return days
  }
  if (inMonth(dueAt)) return [dayIndexOf(starts, dueAt)]
  if (item.type === ITEM_SCHEDULE && dueAt === null && inMonth(endAt)) return [dayIndexOf(starts, endAt)]
  return []
}

// The month's cells, Sunday first: blanks (day null) before the first and after the last day up
// to whole weeks; a day cell holds its items in the given order and one bar per item, flagged
// where the same item continues into the neighbouring day of the same week row.
export function monthCells(month, items, zone) {
  const first = monthStart(month, 0, zone)
  const { year, month: m, weekday } = wallClock(first, zone)
  const count = daysInMonth(year, m)
  const blank = () => ({ day: null, date: 0, items: [], bars: [] })
  const cells = []
  for (let i = 0; i < weekday; i += 1) cells.push(blank())
  const starts = []
  let monthEnd = 0
  for (let date = 1; date <= count; date += 1) {
    const bounds = dayBounds(fromWallClock({ year, month: m, day: date }, zone), zone)
    starts.push(bounds.start)
    monthEnd = bounds.end
    cells.push({ day: bounds.start, date, items: [], bars: [] })
  }
  while (cells.length % 7 !== 0) cells.push(blank())
  for (const item of items) {
    const days = daysOfItem(item, starts, monthEnd, m, zone)
    days.forEach((d, k) => {
      const at = weekday + d
      const cell = cells[at]
      cell.items.push(item)
      cell.bars.push({
        item,
        contL: at % 7 !== 0 && days[k - 1] === d - 1,
        contR: at % 7 !== 6 && days[k + 1] === d + 1,
      })
    })
  }
  return cells
}

export function monthTitle(month, zone) {
  const { year, month: m } = wallClock(month, zone)
  return `${year} 年 ${m} 月`
}

export function dayTitle(day, zone) {
  const { month, day: date } = wallClock(day, zone)
  return `${month} 月 ${date} 日`
}

export function timeMark(item) {
  if (item.type === ITEM_ANNIVERSARY) return '❤️'
  if (item.type === ITEM_TODO || item.type === ITEM_SCHEDULE) return '📅'
  return '📝'
}

const pad = (n) => String(n).padStart(2, '0')

// The text of a local date-time field (YYYY-MM-DDTHH:MM) for an instant.
export function localInputValue(t, zone) {
  const w = wallClock(t, zone)
  return `${String(w.year).padStart(4, '0')}-${pad(w.month)}-${pad(w.day)}T${pad(w.hour)}:${pad(w.minute)}`
}

// The day's 08:00, as the 开始 field's preset.
export function morningInputValue(day, zone) {
  const { year, month, day: date } = wallClock(day, zone)
  return localInputValue(fromWallClock({ year, month, day: date, hour: 8 }, zone), zone)
}

const LOCAL_INPUT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/

// A local date-time field's text in ms, or null when it is empty or names no real time (an
// impossible date is refused rather than rolled over into the next month).
export function parseLocalInput(text, zone) {
  const m = LOCAL_INPUT.exec(String(text ?? '').trim())
  if (!m) return null
  const [year, month, day, hour, minute, second = 0] = m.slice(1, 7).map((v) => Number(v ?? 0))
  const millisecond = m[7] ? Number(m[7].padEnd(3, '0')) : 0
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null
  if (hour > 23 || minute > 59 || second > 59) return null
  return fromWallClock({ year, month, day, hour, minute, second, millisecond }, zone)
}

export function newItemFields(form, zone) {
  return {
    type: form.type === ITEM_SCHEDULE ? ITEM_SCHEDULE : ITEM_TODO,
    title: String(form.title ?? '').trim(),
    dueAt: parseLocalInput(form.start, zone),
    endAt: parseLocalInput(form.end, zone),
    remindAt: parseLocalInput(form.remind, zone),
  }
}
