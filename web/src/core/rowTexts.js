// The small texts of item rows and the sync line, shared by the windows that list items.
import { formatTime } from './dates.js'
import { isOverdue } from './dayRules.js'

export const UNTITLED = '（无标题）'

// The urgency dot of a row: `u3` for very urgent, `u2` for normal, none otherwise.
export function urgencyDot(item) {
  if (item.sortNo >= 3) return 'u3'
  if (item.sortNo === 2) return 'u2'
  return null
}

// The marks a to-do row of the float panel and the tray popover shows at `now`.
export function todoRowMarks(item, now) {
  return { done: item.done === 1, overdue: isOverdue(item, now), dot: urgencyDot(item) }
}

export function titleOrPlaceholder(item) {
  return item.title ? item.title : UNTITLED
}

export function syncStateText({ syncFailed, syncTime }, zone) {
  if (syncFailed) return '同步失败'
  if (syncTime) return `已同步 ${formatTime(syncTime, false, zone)}`
  return '未同步'
}
