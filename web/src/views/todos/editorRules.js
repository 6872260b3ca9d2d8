// The to-do editor's rules: urgency and colour choices, the date button's label, the tag
// popover's place, and which text fields a save carries.
import { DAY_MS, startOfDay, wallClock } from '../../core/dates.js'
import { dueTimeOf } from '../../core/items.js'

export const URGENCY_LEVELS = Object.freeze([
  { value: 1, label: '不紧急', look: 'dim' },
  { value: 2, label: '一般', look: 'normal' },
  { value: 3, label: '非常紧急', look: 'urgent' },
])

export const TEXT_COLORS = Object.freeze(['#e5484d', '#f5a623', '#eab308', '#30a46c', '#4c7ef3', '#8e4ec6'])

export const WEEKDAY_NAMES = Object.freeze(['日', '一', '二', '三', '四', '五', '六'])

export const AUTOSAVE_MS = 1200
export const TITLE_MAX = 255
export const TAG_NAME_MAX = 64

// The date button: { text, tone } with tone 'none' (no date), 'overdue' or 'due'.
export function relativeDueLabel(item, now = Date.now(), zone) {
  const d = dueTimeOf(item)
  if (d === null) return { text: '日期与提醒', tone: 'none' }
  const n = Math.round((startOfDay(d, zone) - startOfDay(now, zone)) / DAY_MS)
  const w = wallClock(d, zone)
  const s = `${w.month}月${w.day}日`
  let text
  if (n < 0) text = `超期${-n}天 ${s}`
  else if (n === 0) text = `今天 ${s}`
  else if (n === 1) text = `明天 ${s}`
  else if (n <= 6) text = `周${WEEKDAY_NAMES[w.weekday]} ${s}`
  else if (n <= 13) text = `下周${WEEKDAY_NAMES[w.weekday]} ${s}`
  else if (n <= 45) text = `${n}天以后 ${s}`
  else text = `${Math.max(1, Math.round(n / 30))}个月后 ${s}`
  return { text, tone: item.done === 0 && d < now ? 'overdue' : 'due' }
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export const TAG_POPOVER_WIDTH = 190

// Where the 190-px tag popover goes for a button rectangle in a window of the given size.
export function placeTagPopover(button, winWidth, winHeight, ownHeight) {
  const left = Math.max(8, Math.min(button.left, winWidth - 198))
  const roomBelow = winHeight - button.bottom - 14
  const roomAbove = button.top - 14
  const above = roomBelow < 140 && roomAbove > roomBelow
  const maxHeight = clamp(above ? roomAbove : roomBelow, 120, 300)
  const h = Math.min(ownHeight, maxHeight)
  const top = above ? Math.max(8, button.top - 6 - h) : button.bottom + 6
  return { left, top, maxHeight, above }
}

// The title and content fields a save carries: only those the user changed, so a field another
// window changed meanwhile is never written back. A cleared title sends the saved one again.
// Answers null when nothing differs.
export function textSaveFields({
  titleText,
  contentText,
  savedTitle,
  savedContent,
  titleDirty = true,
  contentDirty = true,
}) {
  const fields = {}
  if (titleDirty) {
    const trimmed = String(titleText ?? '').trim()
    if (trimmed !== savedTitle) {
      const title = trimmed === '' ? savedTitle : trimmed
      if (title !== '' || savedTitle !== '') fields.title = title
    }
  }
  if (contentDirty && contentText !== savedContent) fields.content = contentText
  return Object.keys(fields).length > 0 ? fields : null
}

// The tag list after a click on one tag: removed when present, appended when not.
export function toggledTags(tagIds, id) {
  const list = Array.isArray(tagIds) ? tagIds : []
  return list.includes(id) ? list.filter((t) => t !== id) : [...list, id]
}
