// The date-and-reminder popover's rules over its working state, in the page's local time.
// State: { start, deadline, reminder } as "YYYY-MM-DDTHH:mm" texts ('' for none), `bits` (Monday
// bit 0 … Sunday bit 6), `deadlineTime` ("HH:mm") and `month` ({ year, month } of the shown month).

export const REMIND_LEADS = Object.freeze([
  { label: '准时', minutes: 0 },
  { label: '提前5分钟', minutes: 5 },
  { label: '提前30分钟', minutes: 30 },
  { label: '提前1小时', minutes: 60 },
  { label: '提前1天', minutes: 1440 },
])

export const WEEKDAY_BUTTONS = Object.freeze(
  ['一', '二', '三', '四', '五', '六', '日'].map((label, bit) => ({ label, bit })),
)

export const INVERTED_RANGE_HINT = '截止不能早于开始'
export const DEFAULT_DEADLINE_TIME = '23:59'

export const leadTooltip = (lead) => (lead.minutes === 0 ? '截止时刻提醒' : `截止${lead.label}提醒`)

const pad = (n) => String(n).padStart(2, '0')
const isTime = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0

export function toLocalText(ms) {
  if (!isTime(ms)) return ''
  const d = new Date(ms)
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`
}

const TEXT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/

// Epoch ms of a local date-time text, or null when it is empty or not a real date and time.
export function parseLocalText(text) {
  const m = typeof text === 'string' ? TEXT.exec(text.trim()) : null
  if (!m) return null
  const [year, month, day, hour, minute, second = 0] = m.slice(1).map((v) => Number(v ?? 0))
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null
  const d = new Date(2000, 0, 1)
  d.setFullYear(year, month - 1, day)
  d.setHours(hour, minute, second, 0)
  if (d.getDate() !== day || d.getMonth() !== month - 1) return null
  const ms = d.getTime()
  return isTime(ms) ? ms : null
}

const datePart = (text) => (typeof text === 'string' ? text.slice(0, 10) : '')
const timePart = (text) => (typeof text === 'string' && text.length >= 16 ? text.slice(11, 16) : '')

// A local day (any instant in it) at a given "HH:mm".
function dayAt(dayMs, hhmm) {
  const d = new Date(dayMs)
  const [h, m] = hhmm.split(':').map(Number)
  d.setHours(h, m, 0, 0)
  return toLocalText(d.getTime())
}

const monthOf = (ms) => {
  const d = new Date(ms)
  return { year: d.getFullYear(), month: d.getMonth() + 1 }
}

export function initialDateState(item, now = Date.now()) {
  const start = toLocalText(item?.dueAt)
  const deadline = toLocalText(item?.endAt)
  const reminder = toLocalText(item?.remindAt)
  const shownFrom = isTime(item?.endAt) ? item.endAt : isTime(item?.dueAt) ? item.dueAt : now
  return {
    start,
    deadline,
    reminder,
    bits: Number.isSafeInteger(item?.repeatMask) && item.repeatMask > 0 ? item.repeatMask : 0,
    deadlineTime: timePart(deadline) || DEFAULT_DEADLINE_TIME,
    month: monthOf(shownFrom),
    initial: { start, deadline, reminder },
  }
}

export function shiftMonth(month, by) {
  const d = new Date(month.year, month.month - 1 + by, 1)
  return { year: d.getFullYear(), month: d.getMonth() + 1 }
}

export const monthTitle = (month) => `${month.year}年${month.month}月`

// 42 days from the Monday on or before the 1st of the shown month.
export function calendarCells(state, now = Date.now()) {
  const { year, month } = state.month
  const first = new Date(year, month - 1, 1)
  const offset = (first.getDay() + 6) % 7
  const deadline = parseLocalText(state.deadline)
  const key = (d) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`
  const todayKey = key(new Date(now))
  const deadlineKey = deadline === null ? null : key(new Date(deadline))
  const cells = []
  for (let i = 0; i < 42; i += 1) {
    const d = new Date(year, month - 1, 1 - offset + i)
    cells.push({
      date: d.getTime(),
      day: d.getDate(),
      dimmed: d.getMonth() !== month - 1,
      today: key(d) === todayKey,
      on: key(d) === deadlineKey,
    })
  }
  return cells
}

export function pickCalendarDay(state, dayMs) {
  const start = parseLocalText(state.start)
  const deadline = parseLocalText(state.deadline)
  if (deadline === null && start !== null) return { ...state, start: dayAt(dayMs, timePart(state.start)) }
  return { ...state, deadline: dayAt(dayMs, deadline === null ? DEFAULT_DEADLINE_TIME : timePart(state.deadline)) }
}

export function setDeadlineTime(state, value, now = Date.now()) {
  if (typeof value !== 'string' || !/^\d{2}:\d{2}/.test(value)) return state
  const hhmm = value.slice(0, 5)
  const day = parseLocalText(state.deadline) !== null ? datePart(state.deadline) : datePart(toLocalText(now))
  return { ...state, deadlineTime: hhmm, deadline: `${day}T${hhmm}` }
}

export function jumpToToday(state, now = Date.now()) {
  const month = monthOf(now)
  const start = parseLocalText(state.start)
  const deadline = parseLocalText(state.deadline)
  if (deadline === null && start !== null) return { ...state, month, start: dayAt(now, timePart(state.start)) }
  return { ...state, month, deadline: dayAt(now, deadline === null ? DEFAULT_DEADLINE_TIME : timePart(state.deadline)) }
}

// What a reminder counts back from: the deadline, else the start, else the dates the popover was given.
export function reminderBase(state, item) {
  return (
    parseLocalText(state.deadline) ??
    parseLocalText(state.start) ??
    (isTime(item?.endAt) ? item.endAt : null) ??
    (isTime(item?.dueAt) ? item.dueAt : null)
  )
}

export function applyRemindLead(state, item, minutes) {
  const base = reminderBase(state, item)
  if (base === null) return state
  return { ...state, reminder: toLocalText(base - minutes * 60000) }
}

export function toggleRepeatDay(state, item, bit, now = Date.now()) {
  const bits = state.bits ^ (1 << bit)
  const next = { ...state, bits }
  if (bits === 0 || state.reminder !== '') return next
  const base = reminderBase(state, item)
  if (base !== null) return { ...next, reminder: toLocalText(base) }
  const nine = new Date(now)
  nine.setHours(9, 0, 0, 0)
  if (now > nine.getTime()) nine.setDate(nine.getDate() + 1)
  return { ...next, reminder: toLocalText(nine.getTime()) }
}

// The changed fields to save ({ changes }), or a hint when the range would end before it starts
// ({ error }): such an item would fall out of every dated list.
export function collectDateChanges(state, item) {
  const changes = {}
  const fields = [
    ['start', 'dueAt'],
    ['deadline', 'endAt'],
    ['reminder', 'remindAt'],
  ]
  for (const [key, field] of fields) {
    const value = parseLocalText(state[key])
    if (state[key] !== state.initial[key] && value !== null) changes[field] = value
  }
  const itemBits = Number.isSafeInteger(item?.repeatMask) && item.repeatMask > 0 ? item.repeatMask : 0
  if (state.bits !== itemBits) changes.repeatMask = state.bits
  if ('dueAt' in changes || 'endAt' in changes) {
    const start = changes.dueAt ?? (isTime(item?.dueAt) ? item.dueAt : null)
    const end = changes.endAt ?? (isTime(item?.endAt) ? item.endAt : null)
    if (start !== null && end !== null && end < start) return { error: INVERTED_RANGE_HINT }
  }
  return { changes }
}
