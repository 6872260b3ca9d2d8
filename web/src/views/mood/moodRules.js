// The mood history as a timeline: months newest first, entries in history order.
export const WEEKDAYS = Object.freeze(['周日', '周一', '周二', '周三', '周四', '周五', '周六'])

export function moodMonths(entries) {
  const months = new Map()
  for (const entry of entries) {
    const key = String(entry.day ?? '').slice(0, 7)
    if (!months.has(key)) months.set(key, [])
    months.get(key).push(entry)
  }
  return [...months].map(([month, list]) => ({ month, entries: list }))
}

export const moodDayCount = (entries) => entries.filter((e) => e.mood).length

// The weekday of a "YYYY-MM-DD" calendar date; a calendar date's weekday is the same in every zone.
export function moodWeekday(day) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day ?? ''))
  if (!m) return ''
  const [year, month, date] = m.slice(1).map(Number)
  const d = new Date(Date.UTC(2000, 0, 1))
  d.setUTCFullYear(year, month - 1, date)
  if (d.getUTCMonth() !== month - 1 || d.getUTCDate() !== date) return ''
  return WEEKDAYS[d.getUTCDay()]
}
