// The window's reactive store. Views read it; the session, sync and views change it, always
// through the rules below, which read every incoming record through normalizeItem.
import { computed, markRaw, reactive, ref, toRaw, watch } from 'vue'
import { ITEM_FIELDS, isDeletion, itemId, normalizeCollectionList, normalizeItem, updateTimeOf } from './items.js'
import { typeListOrder } from './order.js'

function initialState() {
  return {
    view: 'todos',
    logged: false,
    items: {},
    foreignIds: new Set(),
    syncTime: null,
    syncing: false,
    syncFailed: false,
    profile: null,
    dailyMood: '',
    dailyNote: '',
    detailId: null,
    showUpdate: false,
    collections: { lists: [], groups: [], tags: [] },
    todoSelId: null,
    todoJumpAt: 0,
  }
}

export const appState = reactive(initialState())

// Bumped whenever an id gets another record or leaves the map. The lists over every item read the
// plain map under it: a tracked read of 10,000 entries costs more than the list made from them.
// Replacing `appState.items` whole is seen through the property itself.
const itemsRevision = ref(0)

// Records are marked plain only here, once stored: most records of a pull are not.
function setStored(id, item) {
  appState.items[id] = markRaw(item)
  itemsRevision.value += 1
}

// Answers whether the id was there.
function dropStored(id) {
  if (!Object.hasOwn(toRaw(appState.items), id)) return false
  delete appState.items[id]
  itemsRevision.value += 1
  return true
}

// Calls `onChange` after any change of the items map.
export function watchItems(onChange) {
  return watch(
    () => [toRaw(appState.items), itemsRevision.value],
    () => onChange(),
  )
}

// Local edits, so that an answer to a request sent before an edit cannot undo it. Each entry
// holds the store revision of the edit and, for a removal, the removed record's updateTime.
let revision = 0
const localEdits = new Map()

// The point in the edit history a request was sent at; pass it back when applying its answer.
export function storeRevision() {
  return revision
}

function noteEdit(id, removed) {
  revision += 1
  localEdits.set(id, { rev: revision, removedAt: removed ? removed.updateTime : undefined })
}

// What an answer sent at `since` may store for `id`, given the incoming record (or null) and
// the local one: either of them, or nothing (null).
function settle(id, incoming, local, since) {
  const edit = since === undefined ? undefined : localEdits.get(id)
  if (!edit || edit.rev <= since) return incoming
  if (edit.removedAt !== undefined) {
    return incoming && incoming.updateTime > edit.removedAt ? incoming : null
  }
  if (!local) return incoming
  if (!incoming || local.updateTime > incoming.updateTime) return local
  return incoming
}

// Records are replaced whole, never changed in place, so the store tracks which record each id
// holds, not the fields inside: with 10,000 items deep proxies cost every read of every list.
// For a map that replaces the store's whole.
export function storedItem(raw) {
  const item = normalizeItem(raw)
  return item ? markRaw(item) : null
}

// Whether two stored records of one item hold the same values. A pull brings every item anew; an
// unchanged one keeps its old record, so nothing derived from the store is worked out again. The
// fixed field list reads several times faster than the keys of each record.
export function sameRecord(a, b) {
  if (a === b) return true
  if (!a || !b) return false
  for (let i = 0; i < ITEM_FIELDS.length; i++) {
    const key = ITEM_FIELDS[i]
    const x = a[key]
    const y = b[key]
    if (x === y) continue
    if (!Array.isArray(x) || !Array.isArray(y) || x.length !== y.length || x.some((v, j) => v !== y[j])) return false
  }
  return true
}

// Stores the record unless the store already holds the same values for it; answers whether it did.
function put(id, item, stored = toRaw(appState.items)) {
  if (sameRecord(stored[id], item)) return false
  setStored(id, item)
  return true
}

// Whole-record replacement (no field merge); a trashed item leaves the store. Answers whether
// the value was a usable item.
export function upsertItem(raw) {
  if (isDeletion(raw)) {
    removeItem(raw.id)
    return true
  }
  const item = normalizeItem(raw)
  if (!item) return false
  noteEdit(item.id, null)
  setStored(item.id, item)
  return true
}

// A view's removal after the server accepted a delete.
export function removeItem(rawId) {
  const id = itemId(rawId)
  if (id === null) return
  const removed = appState.items[id]
  noteEdit(id, removed ?? { updateTime: 0 })
  dropStored(id)
  appState.foreignIds.delete(id)
}

function entries(list) {
  return Array.isArray(list) ? list : []
}

// Incremental answer: trashed items leave; a local record stays only when strictly newer. Answers
// how many ids the answer changed in the store.
export function mergeSyncedItems(list, serverTime, { since } = {}) {
  let changed = 0
  for (const raw of entries(list)) {
    if (isDeletion(raw)) {
      const id = itemId(raw.id)
      const local = appState.items[id]
      const gone = { updateTime: updateTimeOf(raw) }
      if (local && settle(id, gone, local, since) === local) continue
      if (dropStored(id)) changed += 1
      appState.foreignIds.delete(id)
      continue
    }
    const incoming = normalizeItem(raw)
    if (!incoming) continue
    const local = appState.items[incoming.id]
    const newer = local && local.updateTime > incoming.updateTime ? local : incoming
    const next = settle(incoming.id, newer, local, since)
    if (next === null) continue
    if (next !== local && put(incoming.id, next)) changed += 1
  }
  if (Number.isFinite(serverTime)) appState.syncTime = serverTime
  return changed
}

// The store becomes exactly the given items (later duplicates win); shared items are dropped
// until setForeignItems runs again, or with `keepShared` stay as they are where the list does not
// hold them. Edits made after `since` survive. Only what differs changes, so a pull that brings
// nothing new leaves every list derived from the store as it was.
export function replaceAllItems(list, { since, keepShared = false } = {}) {
  const next = {}
  for (const raw of entries(list)) {
    if (isDeletion(raw)) {
      delete next[itemId(raw.id)]
      continue
    }
    const item = normalizeItem(raw)
    if (item) next[item.id] = item
  }
  if (since !== undefined) {
    for (const [id, edit] of localEdits) {
      if (edit.rev <= since) continue
      const kept = settle(id, next[id] ?? null, appState.items[id] ?? null, since)
      if (kept) next[id] = kept
      else delete next[id]
    }
  }
  // The plain map, read once: a read through the store per item costs more than the pull's
  // comparisons.
  const stored = toRaw(appState.items)
  const shared = toRaw(appState.foreignIds)
  const staying = keepShared ? [...shared].filter((id) => !(id in next) && stored[id]) : []
  for (const id of staying) next[id] = stored[id]
  for (const id of Object.keys(stored)) if (!(id in next)) dropStored(id)
  for (const id in next) put(id, next[id], stored)
  if (staying.length !== shared.size) appState.foreignIds = new Set(staying)
}

// Shared items replace the previous shared set; those that did not change keep their records.
export function setForeignItems(list, { since } = {}) {
  const stored = toRaw(appState.items)
  const before = toRaw(appState.foreignIds)
  const kept = new Map()
  for (const raw of entries(list)) {
    if (isDeletion(raw)) continue
    const incoming = normalizeItem(raw)
    if (!incoming) continue
    const item = settle(incoming.id, incoming, stored[incoming.id] ?? null, since)
    if (item) kept.set(incoming.id, item)
  }
  for (const id of before) if (!kept.has(id)) dropStored(id)
  for (const [id, item] of kept) put(id, item, stored)
  if (kept.size !== before.size || [...kept.keys()].some((id) => !before.has(id))) {
    appState.foreignIds = new Set(kept.keys())
  }
}

export function isForeignItem(item) {
  const id = itemId(item?.id)
  return id !== null && appState.foreignIds.has(id)
}

// The shared items the store holds now, for putting back after a full replacement.
export function foreignItems() {
  return [...appState.foreignIds].map((id) => appState.items[id]).filter(Boolean)
}

const KINDS = { list: 'lists', group: 'groups', tag: 'tags' }

// A kind missing from the answer keeps what the store had.
export function setCollections(collections) {
  if (collections === null || typeof collections !== 'object') return
  const next = { ...appState.collections }
  for (const field of Object.values(KINDS)) {
    const list = normalizeCollectionList(collections[field])
    if (list) next[field] = list
  }
  appState.collections = next
}

export function collectionName(kind, rawId) {
  const field = KINDS[kind]
  const id = itemId(rawId)
  if (!field || id === null) return ''
  return appState.collections[field].find((c) => c.id === id)?.name ?? ''
}

export const activeItems = computed(() => {
  void itemsRevision.value
  return Object.values(toRaw(appState.items)).filter((item) => item.deleted !== 1)
})

export function itemsOfType(type) {
  return activeItems.value.filter((item) => item.type === type).sort(typeListOrder)
}

export function topLevelItemsOfType(type) {
  return itemsOfType(type).filter((item) => item.parentId === null)
}

export function childItems(parentId) {
  const id = itemId(parentId)
  if (id === null) return []
  return activeItems.value.filter((item) => item.parentId === id).sort((a, b) => a.id - b.id)
}

// Empties everything that belongs to an account (another account is signing in).
export function clearAccountState() {
  appState.items = {}
  appState.foreignIds = new Set()
  appState.collections = { lists: [], groups: [], tags: [] }
  appState.profile = null
  appState.dailyMood = ''
  appState.dailyNote = ''
  appState.syncTime = null
  appState.syncFailed = false
  appState.detailId = null
  appState.todoSelId = null
  localEdits.clear()
}

// Back to a fresh page's store; for tests.
export function resetAppState() {
  Object.assign(appState, initialState())
  localEdits.clear()
  revision = 0
}
