// The main window's copy of its items in page storage, so a start shows the last known items
// before the server answers. The copy belongs to one account: when another signs in, it goes.
import { toRaw } from 'vue'
import { BLANK_TODO, ITEM_FIELDS } from './items.js'
import { KEY_MOOD_HISTORY } from './prefs.js'
import { KEY_LAST_SYNC } from './session.js'
import { readKey, removeKey, writeKey } from './storage.js'
import { appState, clearAccountState, storedItem } from './store.js'

export const KEY_ITEMS_CACHE = 'tidlo-items-cache-v1'
// The sign-in name of the account the item cache and the mood history belong to.
export const KEY_CACHE_OWNER = 'tidlo-items-cache-owner'
export const CACHE_SAVE_DELAY_MS = 500

// Answers the number of cached entries (unusable ones counted too); 0 leaves the store as it was.
export function loadItemsCache() {
  const raw = readKey(KEY_ITEMS_CACHE)
  if (raw === null) return 0
  let list
  try {
    list = JSON.parse(raw)
  } catch {
    return 0
  }
  if (!Array.isArray(list)) return 0
  const items = {}
  for (const entry of list) {
    const item = storedItem(entry)
    if (item && item.deleted !== 1) items[item.id] = item
  }
  appState.items = items
  return list.length
}

// Page storage takes 5 MiB per origin, two bytes a character once any text is not Latin-1: the
// whole records of 10,000 to-dos would not fit, and the copy would silently stay as it was. A
// field that holds what a record reads as when the field is missing is left out of the copy.
function compact(item) {
  const out = {}
  for (const key of ITEM_FIELDS) {
    const value = item[key]
    if (key === 'id' || key === 'type' || value !== BLANK_TODO[key]) out[key] = value
  }
  return out
}

let saveTimer = null

export function saveItemsCache() {
  saveTimer = null
  try {
    // From the plain records, and without a replacer: reading through the reactive store, or a
    // call back for every field, costs several times the serialising itself.
    writeKey(KEY_ITEMS_CACHE, JSON.stringify(Object.values(toRaw(appState.items)).map(compact)))
  } catch {
    // full storage: the cache simply stays older
  }
}

export function scheduleItemsCacheSave() {
  if (saveTimer !== null) return
  saveTimer = setTimeout(saveItemsCache, CACHE_SAVE_DELAY_MS)
}

// Called when an account signs in, before its session starts. Another account's items, mood
// history and sync cursor are removed from page storage and from the store; answers whether it
// did so. A cache whose owner is unknown counts as another account's.
export function claimAccountData(account) {
  const owner = String(account ?? '').trim()
  if (!owner) return false
  if (readKey(KEY_CACHE_OWNER) === owner) return false
  if (saveTimer !== null) clearTimeout(saveTimer)
  saveTimer = null
  removeKey(KEY_ITEMS_CACHE)
  removeKey(KEY_MOOD_HISTORY)
  removeKey(KEY_LAST_SYNC)
  clearAccountState()
  writeKey(KEY_CACHE_OWNER, owner)
  return true
}

// Forget a pending save; for tests.
export function resetCacheState() {
  if (saveTimer !== null) clearTimeout(saveTimer)
  saveTimer = null
}
