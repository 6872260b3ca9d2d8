// The shape of an item as the page keeps it. Whatever the server (or a cache, or another window)
// hands over is read through here, so a missing or mistyped field can never reach the store.

export const ITEM_NOTE = 1
export const ITEM_TODO = 2
export const ITEM_SCHEDULE = 3
export const ITEM_ANNIVERSARY = 4

const TYPES = new Set([ITEM_NOTE, ITEM_TODO, ITEM_SCHEDULE, ITEM_ANNIVERSARY])
const COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i

function integer(value) {
  if (typeof value === 'number') return Number.isSafeInteger(value) ? value : null
  if (typeof value === 'string' && /^-?\d{1,16}$/.test(value)) {
    const n = Number(value)
    return Number.isSafeInteger(n) ? n : null
  }
  return null
}

// An id the page can key by and put into a request path.
export function itemId(value) {
  const n = integer(value)
  return n !== null && n > 0 ? n : null
}

const flag = (value) => (value === 1 || value === true || value === '1' ? 1 : 0)
const text = (value) => (typeof value === 'string' ? value : '')
const textOrNull = (value) => (typeof value === 'string' ? value : null)

// Times are ms since 1970; 0 and anything unreadable mean "none".
function time(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : null
}

function stamp(value) {
  return time(value) ?? 0
}

function intOrNull(value) {
  return integer(value)
}

function idList(value) {
  if (!Array.isArray(value)) return null
  return value.map(integer).filter((n) => n !== null)
}

export function updateTimeOf(raw) {
  return stamp(raw?.updateTime)
}

// A deletion needs nothing but the id: the server may send a trashed item in any shape.
export function isDeletion(raw) {
  return raw !== null && typeof raw === 'object' && flag(raw.deleted) === 1 && itemId(raw.id) !== null
}

// The record to store, or null when the value is not a usable item.
export function normalizeItem(raw) {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null
  const id = itemId(raw.id)
  const type = integer(raw.type)
  if (id === null || !TYPES.has(type)) return null
  const repeat = integer(raw.repeatMask)
  return {
    id,
    type,
    memberId: intOrNull(raw.memberId),
    // A top-level item may come with 0 for "no parent"; no saved item has the id 0.
    parentId: itemId(raw.parentId),
    title: text(raw.title),
    content: text(raw.content),
    dueAt: time(raw.dueAt),
    endAt: time(raw.endAt),
    remindAt: time(raw.remindAt),
    remindSent: flag(raw.remindSent),
    done: flag(raw.done),
    color: typeof raw.color === 'string' && COLOUR.test(raw.color) ? raw.color : null,
    pinned: flag(raw.pinned),
    groupName: textOrNull(raw.groupName),
    listId: intOrNull(raw.listId),
    groupId: intOrNull(raw.groupId),
    repeatMask: repeat !== null && repeat > 0 ? repeat : 0,
    tagIds: idList(raw.tagIds),
    sortNo: integer(raw.sortNo) ?? 0,
    shared: flag(raw.shared),
    ownerName: textOrNull(raw.ownerName),
    deleted: flag(raw.deleted),
    createTime: stamp(raw.createTime),
    updateTime: stamp(raw.updateTime),
  }
}

// What a record reads as when every field but the two it needs is missing, and the fields every
// stored record has, in order.
export const BLANK_TODO = Object.freeze(normalizeItem({ id: 1, type: ITEM_TODO }))
export const ITEM_FIELDS = Object.freeze(Object.keys(BLANK_TODO))

export function normalizeCollection(raw) {
  if (raw === null || typeof raw !== 'object') return null
  const id = itemId(raw.id)
  if (id === null) return null
  const out = { id, name: text(raw.name) }
  const sortNo = integer(raw.sortNo)
  if (sortNo !== null) out.sortNo = sortNo
  return out
}

export function normalizeCollectionList(value) {
  if (!Array.isArray(value)) return null
  return value.map(normalizeCollection).filter(Boolean)
}

// The due time of an item: its deadline when set, else its date.
export function dueTimeOf(item) {
  return item?.endAt ?? item?.dueAt ?? null
}

// A to-do's effective urgency: 不紧急 counts as 1 whether stored as 0 or 1.
export function urgencyOf(item) {
  return Math.max(1, item?.sortNo ?? 0)
}

// `compute(record, stamp)` worked out once per stored record and stamp (a clock reading, or none):
// records are replaced whole, never changed in place, so a long list scrolled back and forth
// works out each row's texts once.
export function perRecord(compute) {
  const known = new WeakMap()
  return (record, stamp) => {
    const hit = known.get(record)
    if (hit && hit.stamp === stamp) return hit.value
    const value = compute(record, stamp)
    known.set(record, { stamp, value })
    return value
  }
}
