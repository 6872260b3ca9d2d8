// The to-do lists' rules: which items a view key shows, in which order, and the small labels of a
// row. Pure functions of the items and a clock; every date rule reads the clock it is given, in
// local time (or in `zone`, an IANA zone, which tests use to pin one).
import { fromWallClock, isSameDay, wallClock } from '../../core/dates.js'
import { dueTimeOf, ITEM_SCHEDULE, ITEM_TODO, itemId, urgencyOf } from '../../core/items.js'
import { dayBounds, isInTodayList, isInWeekList, isOverdue } from '../../core/dayRules.js'
import { NO_DEADLINE, typeListOrder } from '../../core/order.js'

export const TODO_SORT_OPTIONS = Object.freeze([
  { key: 'due', label: '按截止时间' },
  { key: 'created', label: '按创建时间' },
  { key: 'urgency', label: '按紧急程度' },
  { key: 'title', label: '按标题' },
])
const SORT_KEYS = TODO_SORT_OPTIONS.map((o) => o.key)

export const SMART_VIEW_KEYS = Object.freeze(['today', 'week', 'all', 'trash', 'done'])

export const KEY_TODO_SORT = 'tidlo-todo-sort'
export const KEY_TODO_PIN_FIRST = 'tidlo-todo-pin-first'
export const KEY_TODO_MANUAL_ORDER = 'tidlo-todo-manual-order'
export const KEY_TODO_SEL = 'tidlo-todo-sel'
export const KEY_TODO_SORT_HINT = 'tidlo-todo-sort-hint'

export const URGENCY_NAMES = Object.freeze({ 3: '非常紧急', 2: '一般', 1: '不紧急' })

export function hasDate(item) {
  return item?.type === ITEM_SCHEDULE || item?.dueAt != null || item?.endAt != null
}

// `list:12` → { kind: 'list', id: 12 }; a smart key → { kind: key }; anything else → null.
export function parseViewKey(viewKey) {
  if (SMART_VIEW_KEYS.includes(viewKey)) return { kind: viewKey, id: null }
  const m = /^(list|group|tag|urg):(\d{1,15})$/.exec(String(viewKey ?? ''))
  return m ? { kind: m[1], id: Number(m[2]) } : null
}

export function isCollectionKey(viewKey) {
  const parsed = parseViewKey(viewKey)
  return parsed !== null && parsed.id !== null
}

function isMember(item, { kind, id }) {
  if (kind === 'list') return item.listId === id
  if (kind === 'group') return item.groupId === id
  if (kind === 'tag') return (item.tagIds ?? []).includes(id)
  if (kind === 'urg') return urgencyOf(item) === id
  return false
}

// From one pass over the store: the top-level to-dos and schedules in base order (pinned first,
// sort number, newest change first), and each parent's subtask counts.
export function todoIndex(activeItems) {
  const source = []
  const subCounts = new Map()
  for (const item of activeItems) {
    if (item.parentId !== null) {
      const entry = subCounts.get(item.parentId) ?? { done: 0, total: 0 }
      entry.total += 1
      if (item.done === 1) entry.done += 1
      subCounts.set(item.parentId, entry)
    } else if (item.type === ITEM_TODO || item.type === ITEM_SCHEDULE) {
      source.push(item)
    }
  }
  return { source: source.sort(typeListOrder), subCounts }
}

export function todoSource(activeItems) {
  return todoIndex(activeItems).source
}

const collator = new Intl.Collator('zh')
const titleOf = (item) => item.title ?? ''
const dueKey = (item) => dueTimeOf(item) ?? NO_DEADLINE

export function compareTodos(a, b, { sortKey = 'due', pinFirst = true } = {}) {
  if (pinFirst && a.pinned !== b.pinned) return b.pinned - a.pinned
  let byKey = 0
  if (sortKey === 'title') byKey = collator.compare(titleOf(a), titleOf(b))
  else if (sortKey === 'created') byKey = b.createTime - a.createTime
  else if (sortKey === 'urgency') byKey = urgencyOf(b) - urgencyOf(a)
  if (byKey !== 0) return byKey
  return dueKey(a) - dueKey(b) || b.updateTime - a.updateTime
}

// Stable: remaining ties keep the order the list came in.
export function sortTodos(list, options) {
  return [...list].sort((a, b) => compareTodos(a, b, options))
}

const byUpdateDesc = (a, b) => b.updateTime - a.updateTime

export function applyManualOrder(list, ids) {
  if (!Array.isArray(ids) || ids.length === 0) return list
  const position = new Map()
  ids.forEach((id, i) => {
    if (!position.has(id)) position.set(id, i)
  })
  const pos = (item) => position.get(item.id) ?? NO_DEADLINE
  return [...list].sort((a, b) => pos(a) - pos(b))
}

// The rows column 2 shows for a view key (none for the trash, which has its own list).
export function visibleTodos(
  source,
  viewKey,
  { now = Date.now(), zone, sortKey = 'due', pinFirst = true, manualOrder = {} } = {},
) {
  const parsed = parseViewKey(viewKey)
  if (parsed === null || parsed.kind === 'trash') return []
  const b = dayBounds(now, zone)
  const ids = manualOrder?.[viewKey]
  const open = source.filter((item) => item.done === 0)
  const done = source.filter((item) => item.done === 1).sort(byUpdateDesc)
  const ordered = (list) => applyManualOrder(sortTodos(list, { sortKey, pinFirst }), ids)
  switch (parsed.kind) {
    case 'today':
      return [
        ...ordered(open.filter((item) => isInTodayList(item, b))),
        ...applyManualOrder(
          done.filter((item) => isSameDay(dueTimeOf(item), b.now, zone)),
          ids,
        ),
      ]
    case 'week':
      return ordered(open.filter((item) => isInWeekList(item, b)))
    case 'all':
      return ordered(open)
    case 'done':
      return applyManualOrder(done, ids)
    default:
      return [
        ...ordered(open.filter((item) => isMember(item, parsed))),
        ...applyManualOrder(
          done.filter((item) => isMember(item, parsed)),
          ids,
        ),
      ]
  }
}

// Whether a view key's list (open rows, or done rows for `done`) takes the item; the jump rule's test.
export function viewKeyIncludes(viewKey, item, now = Date.now(), zone) {
  const parsed = parseViewKey(viewKey)
  if (parsed === null) return false
  switch (parsed.kind) {
    case 'today':
      return isInTodayList(item, now, zone)
    case 'week':
      return isInWeekList(item, now, zone)
    case 'all':
      return true
    case 'trash':
      return false
    case 'done':
      return item.done === 1
    default:
      return isMember(item, parsed)
  }
}

// The view key that shows a to-do the calendar jumped to.
export function jumpViewKey(viewKey, item, now = Date.now(), zone) {
  if (item.done === 1) {
    if (viewKey === 'today' && isSameDay(dueTimeOf(item), now, zone)) return viewKey
    return 'done'
  }
  const key = viewKey === 'done' || viewKey === 'trash' ? 'today' : viewKey
  return viewKeyIncludes(key, item, now, zone) ? key : 'all'
}

// Counts for the sidebar, keyed by view key (collections as `list:<id>` and so on), plus
// `todayWarn`: the today list is not empty and some open to-do is overdue. The trash count is
// the trash list's length, which the view holds.
export function todoCounts(source, now = Date.now(), zone) {
  const b = dayBounds(now, zone)
  const counts = { today: 0, week: 0, all: 0, done: 0, 'urg:1': 0, 'urg:2': 0, 'urg:3': 0, todayWarn: false }
  // Counted by number and named once at the end: a key text made per to-do costs more than the
  // whole pass otherwise.
  const buckets = { urg: new Map(), list: new Map(), group: new Map(), tag: new Map() }
  const bump = (map, id) => map.set(id, (map.get(id) ?? 0) + 1)
  let overdue = false
  for (const item of source) {
    if (item.done === 1) {
      counts.done += 1
      continue
    }
    counts.all += 1
    if (isInTodayList(item, b)) counts.today += 1
    if (isInWeekList(item, b)) counts.week += 1
    if (isOverdue(item, b.now)) overdue = true
    bump(buckets.urg, urgencyOf(item))
    if (item.listId !== null) bump(buckets.list, item.listId)
    if (item.groupId !== null) bump(buckets.group, item.groupId)
    const tags = item.tagIds ?? []
    if (tags.length === 1) bump(buckets.tag, tags[0])
    else if (tags.length > 1) for (const tag of new Set(tags)) bump(buckets.tag, tag)
  }
  for (const [kind, map] of Object.entries(buckets)) for (const [id, n] of map) counts[`${kind}:${id}`] = n
  counts.todayWarn = counts.today > 0 && overdue
  return counts
}

export function viewTitle(viewKey, nameOf) {
  const titles = { today: '今天', week: '最近7天', all: '全部', done: '已完成', trash: '垃圾箱' }
  if (viewKey in titles) return titles[viewKey]
  const parsed = parseViewKey(viewKey)
  if (parsed?.kind === 'urg') return URGENCY_NAMES[parsed.id] ?? '待办'
  if (parsed) return nameOf(parsed.kind, parsed.id)
  return ''
}

export function emptyText(viewKey) {
  const texts = {
    today: '今天没有待办 🎉',
    week: '最近 7 天没有待办',
    all: '还没有待办',
    done: '还没有完成的待办',
    trash: '垃圾箱是空的',
  }
  return texts[viewKey] ?? '这里还没有待办'
}

// Fields a quick add under this view key gives the new to-do; urgency keys add nothing.
export function collectionExtras(viewKey) {
  const parsed = parseViewKey(viewKey)
  if (parsed?.kind === 'list') return { listId: parsed.id }
  if (parsed?.kind === 'group') return { groupId: parsed.id }
  if (parsed?.kind === 'tag') return { tagIds: [parsed.id] }
  return {}
}

// The item's list, group and tags by name, without empty names and without the view's own collection.
export function collectionChips(item, viewKey, nameOf) {
  const chips = []
  const add = (kind, id, icon) => {
    if (id === null || id === undefined || viewKey === `${kind}:${id}`) return
    const name = nameOf(kind, id)
    if (name) chips.push({ key: `${kind}:${id}`, kind, id, icon, name })
  }
  add('list', item.listId, 'list')
  add('group', item.groupId, 'folder')
  for (const tag of item.tagIds ?? []) add('tag', tag, 'tag')
  return chips
}

export function dueChipLabel(item, now = Date.now(), zone) {
  const d = dueTimeOf(item)
  if (d === null) return '设置'
  if (isSameDay(d, now, zone)) return '今天'
  const today = wallClock(now, zone)
  const tomorrow = fromWallClock({ year: today.year, month: today.month, day: today.day + 1, hour: 12 }, zone)
  if (isSameDay(d, tomorrow, zone)) return '明天'
  const w = wallClock(d, zone)
  return `${w.month}月${w.day}日`
}

// The open row to select: among the pinned ones when there are any, the earliest due, first in row order.
export function autoSelectTodo(rows) {
  const open = rows.filter((item) => item.done === 0)
  const pinned = open.filter((item) => item.pinned === 1)
  let best = null
  for (const item of pinned.length > 0 ? pinned : open) {
    if (best === null || dueKey(item) < dueKey(best)) best = item
  }
  return best?.id ?? null
}

export function trashMark(type) {
  return { 2: '✅', 1: '📝', 3: '📅' }[type] ?? '❤️'
}

// Manual order edits on the ids of the rows shown. Both answer null when nothing changes.

// The source leaves its place and takes the target's former index.
export function dropInsert(ids, sourceId, targetId) {
  if (sourceId === targetId) return null
  const from = ids.indexOf(sourceId)
  const to = ids.indexOf(targetId)
  if (from < 0 || to < 0) return null
  const next = ids.filter((id) => id !== sourceId)
  next.splice(to, 0, sourceId)
  return next
}

export function swapAdjacent(ids, index, delta) {
  const other = index + delta
  if (index < 0 || index >= ids.length || other < 0 || other >= ids.length) return null
  const next = [...ids]
  ;[next[index], next[other]] = [next[other], next[index]]
  return next
}

// Stored values

export function readSortKey(raw) {
  return SORT_KEYS.includes(raw) ? raw : 'due'
}

export function readPinFirst(raw) {
  return raw !== '0'
}

export function parseManualOrder(raw) {
  let value
  try {
    value = JSON.parse(raw)
  } catch {
    return {}
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {}
  const out = {}
  for (const [key, ids] of Object.entries(value)) {
    if (Array.isArray(ids)) out[key] = ids.filter((id) => typeof id === 'number' && Number.isFinite(id))
  }
  return out
}

export function readSelectedId(raw) {
  if (raw === null || raw === undefined) return null
  return itemId(Number(raw))
}

// A rename commits the trimmed text when it is not empty and differs from the title; else nothing (null).
export function renameValue(text, title) {
  const trimmed = String(text ?? '').trim()
  return trimmed !== '' && trimmed !== (title ?? '') ? trimmed : null
}
