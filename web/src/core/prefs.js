// Preferences and small lists kept in page storage: smart lists, the urgency tab switch, the mood
// history and the group names of earlier versions. Reads tolerate absence and bad JSON; writes
// ignore errors.
import { computed, reactive } from 'vue'
import { moodDayKey } from './dates.js'
import { getAccountLabel } from './session.js'
import { readKey, removeKey, writeKey } from './storage.js'

export const KEY_SMART_ORDER = 'tidlo-smart-order'
export const KEY_SMART_HIDDEN = 'tidlo-smart-hidden'
export const KEY_DIM_URGENT_HIDDEN = 'tidlo-dim-urgent-hidden'
export const KEY_MOOD_HISTORY = 'tidlo-mood-history'
export const KEY_LEGACY_GROUPS = 'tidlo-groups'

export const SMART_LIST_KEYS = Object.freeze(['today', 'week', 'all', 'trash', 'done'])
export const MOOD_HISTORY_LIMIT = 1000

function readJson(key) {
  const raw = readKey(key)
  if (raw === null) return undefined
  try {
    return JSON.parse(raw)
  } catch {
    return undefined
  }
}

function writeJson(key, value) {
  try {
    writeKey(key, JSON.stringify(value))
  } catch {
    // not kept
  }
}

// Smart lists

function readSmartOrder() {
  const stored = readJson(KEY_SMART_ORDER)
  const known = Array.isArray(stored) ? stored.filter((k) => SMART_LIST_KEYS.includes(k)) : []
  const order = [...new Set(known)]
  for (const key of SMART_LIST_KEYS) if (!order.includes(key)) order.push(key)
  return order
}

function readSmartHidden() {
  const stored = readJson(KEY_SMART_HIDDEN)
  return Array.isArray(stored) ? [...new Set(stored.filter((k) => SMART_LIST_KEYS.includes(k)))] : []
}

export const smartLists = reactive({ order: readSmartOrder(), hidden: readSmartHidden() })

export const visibleSmartLists = computed(() => smartLists.order.filter((k) => !smartLists.hidden.includes(k)))

export function saveSmartLists() {
  writeJson(KEY_SMART_ORDER, smartLists.order)
  writeJson(KEY_SMART_HIDDEN, smartLists.hidden)
}

export function toggleSmartListHidden(key) {
  if (!SMART_LIST_KEYS.includes(key)) return false
  if (smartLists.hidden.includes(key)) {
    smartLists.hidden = smartLists.hidden.filter((k) => k !== key)
  } else {
    if (visibleSmartLists.value.filter((k) => k !== key).length === 0) return false
    smartLists.hidden = [...smartLists.hidden, key]
  }
  saveSmartLists()
  return true
}

// The urgency tab of the to-dos view

export const dimensionPrefs = reactive({ hideUrgent: readKey(KEY_DIM_URGENT_HIDDEN) === '1' })

export function setHideUrgent(value) {
  dimensionPrefs.hideUrgent = Boolean(value)
  writeKey(KEY_DIM_URGENT_HIDDEN, value ? '1' : '0')
}

// Mood history

const byDayThenTime = (a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : b.ts - a.ts)

function moodEntry(raw) {
  if (raw === null || typeof raw !== 'object' || typeof raw.day !== 'string' || typeof raw.mood !== 'string')
    return null
  return {
    day: raw.day,
    mood: raw.mood,
    note: typeof raw.note === 'string' ? raw.note : '',
    ts: Number.isFinite(raw.ts) ? raw.ts : 0,
  }
}

export function loadMoodHistory() {
  const stored = readJson(KEY_MOOD_HISTORY)
  if (!Array.isArray(stored)) return []
  return stored.map(moodEntry).filter(Boolean).sort(byDayThenTime)
}

export function saveMoodHistory(entries) {
  writeJson(KEY_MOOD_HISTORY, Array.from(entries ?? []).slice(0, MOOD_HISTORY_LIMIT))
}

export function putMoodEntry(day, mood, note, ts = Date.now()) {
  if (!day) return
  const entries = loadMoodHistory().filter((e) => e.day !== day)
  entries.push({ day: String(day), mood: String(mood ?? ''), note: String(note ?? ''), ts })
  saveMoodHistory(entries.sort(byDayThenTime))
}

// Days already stored keep their entry; a server record without a day triple is skipped.
export function mergeServerMoodHistory(list, ts = Date.now()) {
  const entries = loadMoodHistory()
  const days = new Set(entries.map((e) => e.day))
  for (const record of Array.isArray(list) ? list : []) {
    if (record === null || typeof record !== 'object' || !Array.isArray(record.day)) continue
    const day = moodDayKey(record.day)
    if (days.has(day)) continue
    days.add(day)
    entries.push({
      day,
      mood: typeof record.mood === 'string' ? record.mood : '',
      note: typeof record.note === 'string' ? record.note : '',
      ts,
    })
  }
  saveMoodHistory(entries.sort(byDayThenTime))
}

// Group names of earlier versions

function legacyKey() {
  const account = getAccountLabel()
  return account ? `${KEY_LEGACY_GROUPS}:${account}` : KEY_LEGACY_GROUPS
}

export function readLegacyGroups() {
  const key = legacyKey()
  if (key !== KEY_LEGACY_GROUPS && readKey(key) === null) {
    const plain = readKey(KEY_LEGACY_GROUPS)
    if (plain !== null) {
      writeKey(key, plain)
      removeKey(KEY_LEGACY_GROUPS)
    }
  }
  const stored = readJson(key)
  return Array.isArray(stored) ? stored.filter((name) => typeof name === 'string') : []
}

export const legacyGroups = reactive(readLegacyGroups())

export function reloadLegacyGroups() {
  legacyGroups.splice(0, legacyGroups.length, ...readLegacyGroups())
}

export function clearLegacyGroups() {
  legacyGroups.splice(0, legacyGroups.length)
  removeKey(legacyKey())
}

// Reads everything again, as a fresh page does; for tests.
export function reloadPrefs() {
  smartLists.order = readSmartOrder()
  smartLists.hidden = readSmartHidden()
  dimensionPrefs.hideUrgent = readKey(KEY_DIM_URGENT_HIDDEN) === '1'
  reloadLegacyGroups()
}
