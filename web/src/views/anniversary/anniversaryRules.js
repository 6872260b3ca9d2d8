// Anniversaries: the add bar's date and reminder, the texts of a card, and the cards laid out
// in rows of the grid.
import { anniversaryInfo, DAY_MS, fromWallClock, startOfDay, wallClock } from '../../core/dates.js'
import { perRecord } from '../../core/items.js'

const DATE_FIELD = /^(\d{4})-(\d{2})-(\d{2})$/

// A date field's "YYYY-MM-DD" as a calendar date, or null; read part by part, since a date-only
// text handed to Date would be taken as UTC midnight.
export function parseDateField(text) {
  const m = DATE_FIELD.exec(String(text ?? '').trim())
  if (!m) return null
  const [year, month, day] = m.slice(1).map(Number)
  if (month < 1 || month > 12 || day < 1) return null
  const probe = new Date(Date.UTC(2000, 0, 1))
  probe.setUTCFullYear(year, month - 1, day)
  if (probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null
  return { year, month, day }
}

export function dateFieldMidnight(text, zone) {
  const date = parseDateField(text)
  return date ? fromWallClock(date, zone) : null
}

const nineOClock = ({ year, month, day }, zone) => fromWallClock({ year, month, day, hour: 9 }, zone)

// Yearly: the next anniversary day from today on (today counts even after 09:00); one-off: the
// date itself when it lies after now, else none.
export function anniversaryReminder(dueAt, yearly, now, zone) {
  const base = wallClock(dueAt, zone)
  if (yearly) {
    const today = startOfDay(now, zone)
    const thisYear = wallClock(now, zone).year
    let day = fromWallClock({ year: thisYear, month: base.month, day: base.day }, zone)
    if (day < today) day = fromWallClock({ year: thisYear + 1, month: base.month, day: base.day }, zone)
    return nineOClock(wallClock(day, zone), zone)
  }
  return dueAt > now ? nineOClock(base, zone) : null
}

export function ymdSpan({ years, months, days }) {
  return (years > 0 ? `${years} 年` : '') + (months > 0 ? `${months} 个月` : '') + `${days} 天`
}

// The big number, unit, main and sub lines of a card for anniversaryInfo's answer.
export function anniversaryCard(info, now, zone) {
  if (!info) return { number: '0', unit: '', main: '', sub: '' }
  const counts = `共 ${info.totalDays} 天 · 约 ${info.weeks} 周`
  if (info.isToday) {
    return { number: String(info.roundYears), unit: '周年', main: `今天是 ${info.roundYears} 周年 🎉`, sub: counts }
  }
  if (info.elapsed) {
    const left = Math.round((startOfDay(info.target, zone) - startOfDay(now, zone)) / DAY_MS)
    return {
      number: String(info.totalDays),
      unit: '天（已纪念）',
      main: `已纪念 ${ymdSpan(info)}`,
      sub: `${counts} · ${info.roundYears} 周年还有 ${left} 天`,
    }
  }
  return { number: String(info.totalDays), unit: '天', main: `还有 ${ymdSpan(info)}`, sub: counts }
}

// A record's card, worked out once per clock reading, not on every scroll of a long grid.
export const cachedAnniversaryCard = perRecord((item, now) => anniversaryCard(anniversaryInfo(item, now), now))

// The grid's columns: as many cards of at least `min` px, `gap` px apart, as fit the width.
export function gridColumns(width, min, gap) {
  return Math.max(1, Math.floor((width + gap) / (min + gap)))
}

// The cards in rows of `columns`, each keyed by its first card, so that only rows in sight are drawn.
export function cardRows(items, columns) {
  const rows = []
  for (let i = 0; i < items.length; i += columns) {
    const row = items.slice(i, i + columns)
    rows.push({ key: row[0].id, items: row })
  }
  return rows
}
