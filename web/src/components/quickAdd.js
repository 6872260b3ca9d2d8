// What the one-line quick add turns its text into: the fields of a new to-do, or the draft the
// edit popover opens with.
import { ITEM_TODO } from '../core/items.js'
import { endOfTodayAt } from '../core/dayRules.js'

export const QUICK_ADD_MAX = 255

// The embedding view's clock may still be on yesterday for up to a minute after midnight (longer
// after a sleep); a to-do made then must not be born overdue.
export function liveEndOfToday(endOfToday, now = Date.now()) {
  return Number.isFinite(endOfToday) && endOfToday >= now ? endOfToday : endOfTodayAt(now)
}

function extraFields(extras) {
  if (extras === null || typeof extras !== 'object' || Array.isArray(extras)) return {}
  const { id: _id, ...rest } = extras
  return rest
}

// The create request's fields, or null when there is nothing to add.
export function quickAddFields(text, { now = Date.now(), endOfToday, extras } = {}) {
  const title = String(text ?? '').trim()
  if (title === '') return null
  return {
    type: ITEM_TODO,
    title,
    dueAt: now,
    endAt: liveEndOfToday(endOfToday, now),
    ...extraFields(extras),
  }
}

// A full unsaved item for the edit popover; the title may be empty.
export function quickAddDraft(text, { now = Date.now(), endOfToday } = {}) {
  return {
    id: 0,
    type: ITEM_TODO,
    memberId: 0,
    parentId: null,
    title: String(text ?? '').trim(),
    content: '',
    dueAt: now,
    endAt: liveEndOfToday(endOfToday, now),
    remindAt: null,
    remindSent: 0,
    done: 0,
    color: null,
    pinned: 0,
    groupName: null,
    listId: null,
    groupId: null,
    repeatMask: 0,
    tagIds: null,
    sortNo: 0,
    shared: 0,
    ownerName: null,
    deleted: 0,
    createTime: now,
    updateTime: now,
  }
}
