// The edit popover's rules: the draft title, the date button's text, the date chips and the body
// of a new to-do.
import { itemId } from '../core/items.js'

export const URGENCY_LEVELS = Object.freeze([
  { level: 1, label: '不紧急', cls: 'u1' },
  { level: 2, label: '一般', cls: 'u2' },
  { level: 3, label: '非常紧急', cls: 'u3' },
])

export const STAY_KEY = 'tidlo-editpop-stay'
export const SAVE_FAILED_TEXT = '保存失败：网络异常或登录已过期'
export const ADD_FAILED_TEXT = '添加失败：网络异常或登录已过期'
export const BLANK_DRAFT_TEXT = '请填写标题或详情'
export const TITLE_MAX = 255
export const CONTENT_MAX = 20000
const TITLE_CUT = 50
const SENTENCE_ENDS = ['。', '！', '？', '!', '?']

// Cut by characters, not UTF-16 units, so an emoji is never split in half.
export function firstSentenceTitle(text) {
  const line = String(text ?? '')
    .trim()
    .split(/\r?\n/)[0]
  let end = line.length
  for (const mark of SENTENCE_ENDS) {
    const i = line.indexOf(mark)
    if (i >= 0 && i + 1 < end) end = i + 1
  }
  return Array.from(line.slice(0, end).trim()).slice(0, TITLE_CUT).join('')
}

const midnight = (ms) => {
  const d = new Date(ms)
  d.setHours(0, 0, 0, 0)
  return d.getTime()
}

const endOfDayFrom = (now, days) => {
  const d = new Date(now)
  d.setDate(d.getDate() + days)
  d.setHours(23, 59, 59, 0)
  return d.getTime()
}

export function editPopDateLabel(item, now = Date.now()) {
  const due = item?.endAt ?? item?.dueAt ?? null
  if (!item || due === null) return '日期与提醒'
  const d = new Date(due)
  const text = `${d.getMonth() + 1}月${d.getDate()}日`
  const days = Math.round((midnight(due) - midnight(now)) / 86400000)
  if (days === 0) return `今天 ${text}`
  if (days === 1) return `明天 ${text}`
  if (days === -1) return `昨天 ${text}`
  return text
}

// The fields a date chip sets.
export function dateChipFields(chip, now = Date.now()) {
  if (chip === 'today') return { dueAt: now, endAt: endOfDayFrom(now, 0) }
  if (chip === 'tomorrow') return { endAt: endOfDayFrom(now, 1) }
  if (chip === 'week') return { endAt: endOfDayFrom(now, 7) }
  return {}
}

const idOrNull = (v) => (v === null ? null : itemId(v))

// Only the collection fields may come from the opener: anything else (owner, type, sharing) is
// the server's to decide.
export function cleanExtras(extras) {
  const out = {}
  if (!extras || typeof extras !== 'object') return out
  for (const key of ['listId', 'groupId']) {
    if (key in extras) {
      const v = idOrNull(extras[key])
      if (v !== null || extras[key] === null) out[key] = v
    }
  }
  if (Array.isArray(extras.tagIds)) out.tagIds = extras.tagIds.map(itemId).filter((v) => v !== null)
  return out
}

export function draftBody(work, title, content, extras, now = Date.now()) {
  return {
    type: 2,
    title,
    content,
    dueAt: work.dueAt ?? now,
    endAt: work.endAt ?? null,
    remindAt: work.remindAt ?? null,
    sortNo: work.sortNo ?? 0,
    pinned: work.pinned ?? 0,
    done: work.done ?? 0,
    repeatMask: work.repeatMask ?? 0,
    ...cleanExtras(extras),
  }
}
