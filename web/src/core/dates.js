// Calendar arithmetic and the time formatters, in local time. Every function takes an optional
// IANA zone as its last argument; without one it uses the page's own zone. (Tests pin zones
// through it, which a page cannot do to its own clock.)

export const DAY_MS = 86400000

const formatters = new Map()
const WEEKDAYS = { Sun: 0, Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6 }

function formatter(zone) {
  let f = formatters.get(zone)
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      weekday: 'short',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    })
    formatters.set(zone, f)
  }
  return f
}

const msOf = (t) => (t instanceof Date ? t.getTime() : Number(t))

// The wall-clock reading of an instant: year, month 1-12, day, hour, minute, second, ms, weekday 0 = Sunday.
export function wallClock(t, zone) {
  const ms = msOf(t)
  if (!zone) {
    const d = new Date(ms)
    return {
      year: d.getFullYear(),
      month: d.getMonth() + 1,
      day: d.getDate(),
      hour: d.getHours(),
      minute: d.getMinutes(),
      second: d.getSeconds(),
      millisecond: d.getMilliseconds(),
      weekday: d.getDay(),
    }
  }
  const out = { millisecond: ((ms % 1000) + 1000) % 1000 }
  for (const { type, value } of formatter(zone).formatToParts(new Date(ms))) {
    if (type === 'weekday') out.weekday = WEEKDAYS[value]
    else if (type !== 'literal') out[type] = Number(value)
  }
  return out
}

function utcOfWall({ year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0 }) {
  const d = new Date(0)
  d.setUTCFullYear(year, month - 1, day)
  d.setUTCHours(hour, minute, second, millisecond)
  return d.getTime()
}

// The instant a wall-clock reading names. Out-of-range days roll over as the calendar does
// (29 February of a common year is 1 March); a reading inside a clock change moves forward.
export function fromWallClock(wall, zone) {
  if (!zone) {
    const d = new Date(2000, 0, 1)
    d.setFullYear(wall.year, wall.month - 1, wall.day)
    d.setHours(wall.hour ?? 0, wall.minute ?? 0, wall.second ?? 0, wall.millisecond ?? 0)
    return d.getTime()
  }
  const guess = utcOfWall(wall)
  const offsetAt = (t) => utcOfWall(wallClock(t, zone)) - t
  const first = guess - offsetAt(guess)
  const offset = offsetAt(first)
  return guess - offset === first ? first : guess - offset
}

export function startOfDay(t, zone) {
  const { year, month, day } = wallClock(t, zone)
  return fromWallClock({ year, month, day }, zone)
}

const sameDate = (a, b) => a.year === b.year && a.month === b.month && a.day === b.day
const hasTime = (t) => t !== null && t !== undefined && t !== 0 && Number.isFinite(msOf(t))

export function isSameDay(t, date, zone) {
  if (!hasTime(t) || !hasTime(date)) return false
  return sameDate(wallClock(t, zone), wallClock(date, zone))
}

function daysInMonth(year, month) {
  return new Date(utcOfWall({ year, month: month + 1, day: 0 })).getUTCDate()
}

// Years, months and days between two dates, times of day ignored. A month borrow takes the
// length of the month before `to`'s; when one borrow is not enough (31 January to 1 March) it
// borrows again from the month before that, so the days never come out negative.
export function diffYmd(from, to, zone) {
  const a = wallClock(from, zone)
  const b = wallClock(to, zone)
  let years = b.year - a.year
  let months = b.month - a.month
  let days = b.day - a.day
  let year = b.year
  let month = b.month
  while (days < 0) {
    month -= 1
    if (month < 1) {
      month = 12
      year -= 1
    }
    months -= 1
    days += daysInMonth(year, month)
  }
  while (months < 0) {
    years -= 1
    months += 12
  }
  return { years, months, days }
}

// The anniversary's day in a given year, at local midnight (29 February rolls to 1 March).
function dayInYear(base, year, zone) {
  return fromWallClock({ year, month: base.month, day: base.day }, zone)
}

export function anniversaryInfo(item, now = Date.now(), zone) {
  if (!hasTime(item?.dueAt)) return null
  const nowMs = msOf(now)
  const baseWall = wallClock(item.dueAt, zone)
  const base = startOfDay(item.dueAt, zone)
  const today = startOfDay(nowMs, zone)
  const year = wallClock(nowMs, zone).year
  const days = (from, to) => Math.round((to - from) / DAY_MS)
  let target
  let diff
  let totalDays
  let elapsed = false
  let isToday = false
  let roundYears
  if (item.pinned === 1) {
    target = dayInYear(baseWall, year, zone)
    isToday = target === today
    if (target < today) target = dayInYear(baseWall, year + 1, zone)
    diff = diffYmd(nowMs, target, zone)
    totalDays = days(today, target)
    roundYears = wallClock(target, zone).year - baseWall.year
  } else if (base <= today) {
    diff = diffYmd(base, nowMs, zone)
    totalDays = days(base, today)
    target = dayInYear(baseWall, year, zone)
    if (target <= today) target = dayInYear(baseWall, year + 1, zone)
    elapsed = true
    roundYears = wallClock(target, zone).year - baseWall.year
  } else {
    diff = diffYmd(nowMs, base, zone)
    totalDays = days(today, base)
    target = base
    roundYears = 0
  }
  return {
    base: new Date(base),
    target: new Date(target),
    elapsed,
    isToday,
    ...diff,
    totalDays,
    weeks: Math.floor(totalDays / 7),
    roundYears,
  }
}

// Whether the item's date falls on the given day: every year for a yearly anniversary (with the
// same 29 February rollover as anniversaryInfo), once for anything else.
export function occursOnDay(item, date, zone) {
  if (!hasTime(item?.dueAt) || !hasTime(date)) return false
  const day = wallClock(date, zone)
  if (item.pinned === 1) {
    return sameDate(wallClock(dayInYear(wallClock(item.dueAt, zone), day.year, zone), zone), day)
  }
  return sameDate(wallClock(item.dueAt, zone), day)
}

export function isAnniversaryToday(item, date = Date.now(), zone) {
  return occursOnDay(item, date, zone)
}

const pad = (n, width = 2) => String(n).padStart(width, '0')

export function formatTime(t, withDate = false, zone) {
  if (!hasTime(t)) return ''
  const w = wallClock(t, zone)
  const clock = `${pad(w.hour)}:${pad(w.minute)}`
  return withDate ? `${w.month}-${pad(w.day)} ${clock}` : clock
}

export function formatDate(t, zone) {
  if (!hasTime(t)) return ''
  const w = wallClock(t, zone)
  return `${pad(w.year, 4)}-${pad(w.month)}-${pad(w.day)}`
}

// YYYY-MM-DD of a [year, month, day] triple; missing parts are 1970, 1 and 1.
export function moodDayKey(triple) {
  const [year, month, day] = Array.isArray(triple) ? triple : []
  const part = (v, fallback) => (v === undefined || v === null || v === '' ? fallback : v)
  return `${part(year, 1970)}-${pad(part(month, 1))}-${pad(part(day, 1))}`
}

export function todayKey(now = Date.now(), zone) {
  return formatDate(now, zone)
}
