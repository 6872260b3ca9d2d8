// Keeps the window's store a copy of the server's items: a full pull at sign-in, incremental
// pulls after edits, on idle ticks and on request, and the main window's signed-in timers.
// Edits themselves are written by the views, one request each; nothing here queues or retries.
import { isAppShell } from '../framework/core.js'
import { attempt } from './attempt.js'
import {
  createCollection,
  fetchCollections,
  fetchDaily,
  fetchItems,
  fetchProfile,
  fetchSharedItems,
  syncSince,
  updateItem,
} from './endpoints.js'
import { sendTo } from './events.js'
import { isDeletion } from './items.js'
import { logWarn } from './logger.js'
import { clearLegacyGroups, legacyGroups, mergeServerMoodHistory } from './prefs.js'
import { pollReminders } from './reminders.js'
import { getLastSync, getToken, getWindowLabel, scheduleAuthRefresh, setLastSync } from './session.js'
import {
  appState,
  isForeignItem,
  mergeSyncedItems,
  replaceAllItems,
  setCollections,
  setForeignItems,
  storeRevision,
  upsertItem,
} from './store.js'
import { listenTrayEvents, pushTrayTodos } from './tray.js'

export const QUIET_SYNC_DELAY_MS = 15000
export const QUIET_SYNC_SETTLED_MS = 14900
export const QUIET_SYNC_MIN_GAP_MS = 15000
export const IDLE_SYNC_MS = 60000
export const PERIODIC_TICK_MS = 15000
export const REMINDER_POLL_MS = 60000
export const WATCHDOG_MS = 60000
export const CURSOR_OVERLAP_MS = 60000

export const MALFORMED_ANSWER = '服务器应答格式无效'

const messageOf = (err) => (typeof err === 'string' ? err : (err?.message ?? String(err)))

// Answers are applied only when no request started later has been applied already, so a slow
// answer can never put back what a newer one replaced.
function sequence() {
  let issued = 0
  let applied = 0
  return {
    next: () => ++issued,
    claim(ticket) {
      if (ticket <= applied) return false
      applied = ticket
      return true
    },
    overtaken: (ticket) => applied > ticket,
    reset() {
      issued = 0
      applied = 0
    },
  }
}

const itemAnswers = sequence()
const sharedAnswers = sequence()
const collectionAnswers = sequence()
const profileAnswers = sequence()
const dailyAnswers = sequence()

const engine = {
  busy: false,
  pending: false,
  lastLocalChange: 0,
  lastSync: 0,
  quietTimer: null,
  // The run that holds the engine; a run the watchdog released no longer does.
  run: null,
  watchdog: null,
  timers: null,
  bootPull: null,
  migrated: false,
}

function badAnswer() {
  return new Error(MALFORMED_ANSWER)
}

function readSyncAnswer(data) {
  if (data === null || typeof data !== 'object' || !Array.isArray(data.items) || !Number.isFinite(data.serverTime)) {
    throw badAnswer()
  }
  return data
}

function readList(data) {
  if (!Array.isArray(data)) throw badAnswer()
  return data
}

// Incremental sync and full pull

export function syncIncremental(options = {}) {
  const quiet = typeof options === 'boolean' ? options : Boolean(options?.quiet)
  if (!getToken()) return Promise.resolve()
  if (engine.busy) {
    engine.pending = true
    if (!quiet) appState.syncing = true
    return Promise.resolve()
  }
  engine.busy = true
  if (!quiet) appState.syncing = true
  const run = { ticket: itemAnswers.next() }
  engine.run = run
  engine.watchdog = setTimeout(() => releaseByWatchdog(run), WATCHDOG_MS)
  return runSync(run)
}

async function runSync(run) {
  let applied = false
  try {
    const since = storeRevision()
    const answer = readSyncAnswer(await syncSince(getLastSync()))
    if (itemAnswers.claim(run.ticket)) {
      applied = true
      const changed = mergeSyncedItems(answer.items, answer.serverTime, { since })
      setLastSync(Math.max(0, answer.serverTime - CURSOR_OVERLAP_MS))
      await refreshSharedItems()
      appState.syncFailed = false
      // The float window pulls everything again, which at 10,000 items stalls every window for a
      // moment: only for what it has not heard of. Each local edit told it already; the echo of
      // one in the answer changes nothing here. A deletion may be of an item only it still holds.
      if (changed > 0 || answer.items.some(isDeletion)) pokeFloatRefresh()
    }
  } catch (err) {
    if (!itemAnswers.overtaken(run.ticket)) appState.syncFailed = true
    logWarn('增量同步失败', messageOf(err))
  } finally {
    engine.lastSync = Date.now()
    const owner = engine.run === run
    if (owner) {
      clearTimeout(engine.watchdog)
      engine.watchdog = null
      engine.run = null
      engine.busy = false
      appState.syncing = false
    }
    if (owner || applied) attempt(pushTrayTodos)
    if (owner) rerunIfPending()
  }
}

function releaseByWatchdog(run) {
  if (engine.run !== run) return
  engine.run = null
  engine.watchdog = null
  engine.busy = false
  appState.syncing = false
  appState.syncFailed = true
  logWarn('同步超时', '看门狗解除 syncing')
}

function rerunIfPending() {
  if (!engine.pending) return
  engine.pending = false
  syncIncremental({ quiet: false })
}

// Answers whether the store now holds the server's items.
export async function pullAllItems() {
  if (!getToken() || engine.busy) return false
  engine.busy = true
  const run = { ticket: itemAnswers.next() }
  engine.run = run
  let pulled = false
  try {
    const since = storeRevision()
    const list = readList(await fetchItems())
    if (itemAnswers.claim(run.ticket)) {
      // The last known shared items stand in until their own answer comes, and stay if it fails.
      replaceAllItems(list, { since, keepShared: true })
      await refreshSharedItems()
      appState.syncTime = Date.now()
      appState.syncFailed = false
      pulled = true
      // The tray shows the to-dos from the first pull on, not only after the first sync.
      attempt(pushTrayTodos)
    }
  } catch (err) {
    if (!itemAnswers.overtaken(run.ticket)) appState.syncFailed = true
    logWarn('全量拉取失败', messageOf(err))
  } finally {
    engine.lastSync = Date.now()
    if (engine.run === run) {
      engine.run = null
      engine.busy = false
      // A sync asked for during the pull still runs (and clears a `syncing` it set).
      rerunIfPending()
    }
  }
  return pulled
}

export async function refreshSharedItems() {
  const ticket = sharedAnswers.next()
  const since = storeRevision()
  try {
    const list = readList(await fetchSharedItems())
    if (sharedAnswers.claim(ticket)) setForeignItems(list, { since })
  } catch (err) {
    console.warn('shared items failed', messageOf(err))
  }
}

export function pokeFloatRefresh() {
  if (!isAppShell() || getWindowLabel() !== 'main') return
  sendTo('float', 'tidlo-refresh')
}

// Triggers

export function noteLocalActivity() {
  engine.lastLocalChange = Date.now()
  if (engine.quietTimer !== null) clearTimeout(engine.quietTimer)
  engine.quietTimer = setTimeout(() => {
    engine.quietTimer = null
    if (Date.now() - engine.lastLocalChange >= QUIET_SYNC_SETTLED_MS) quietSyncIfStale()
  }, QUIET_SYNC_DELAY_MS)
}

export function quietSyncIfStale() {
  if (!getToken() || Date.now() - engine.lastSync < QUIET_SYNC_MIN_GAP_MS) return
  syncIncremental({ quiet: true })
}

export function periodicSyncTick() {
  const now = Date.now()
  if (!getToken() || now - engine.lastLocalChange < IDLE_SYNC_MS || now - engine.lastSync < IDLE_SYNC_MS) return
  syncIncremental({ quiet: true })
}

export function onLocalChange() {
  attempt(pushTrayTodos)
  noteLocalActivity()
}

// Loaders: each keeps its old value when its request fails

export async function loadCollections() {
  if (!getToken()) return false
  const ticket = collectionAnswers.next()
  try {
    const data = await fetchCollections()
    if (data === null || typeof data !== 'object' || Array.isArray(data)) throw badAnswer()
    if (collectionAnswers.claim(ticket)) setCollections(data)
    return true
  } catch (err) {
    console.warn('collections failed', messageOf(err))
    return false
  }
}

const textField = (value) => (typeof value === 'string' ? value : '')

export async function loadProfile() {
  const ticket = profileAnswers.next()
  try {
    const data = await fetchProfile()
    if (data === null || typeof data !== 'object' || Array.isArray(data)) throw badAnswer()
    if (profileAnswers.claim(ticket)) {
      appState.profile = {
        username: textField(data.username),
        nickname: textField(data.nickname),
        avatar: textField(data.avatar),
      }
    }
  } catch (err) {
    console.warn('profile failed', messageOf(err))
  }
}

export async function loadDailyMood() {
  const ticket = dailyAnswers.next()
  try {
    const list = readList(await fetchDaily())
    if (!dailyAnswers.claim(ticket)) return
    const first = list[0] !== null && typeof list[0] === 'object' ? list[0] : {}
    appState.dailyMood = textField(first.mood)
    appState.dailyNote = textField(first.note)
    mergeServerMoodHistory(list)
  } catch (err) {
    console.warn('daily failed', messageOf(err))
  }
}

// Group names of earlier versions become server groups

// Moves each own item that names an existing group by `groupName` into that group, one at a time.
export async function assignGroupIdsByName() {
  const groups = new Map(appState.collections.groups.map((g) => [g.name, g.id]))
  const items = Object.values(appState.items).filter(
    (item) => !isForeignItem(item) && item.groupId === null && item.groupName && groups.has(item.groupName),
  )
  for (const item of items) {
    try {
      upsertItem(await updateItem(item.id, { groupId: groups.get(item.groupName) }))
    } catch {
      // skipped; the item keeps its name
    }
  }
}

export async function migrateLegacyGroups() {
  if (engine.migrated || !getToken() || legacyGroups.length === 0) return
  engine.migrated = true
  try {
    // Until the server's items are in, cached shared items look like our own, and moving them
    // would write into other accounts' items.
    if (!(await (engine.bootPull ?? false))) throw new Error('items not pulled')
    const existing = new Set(appState.collections.groups.map((g) => g.name))
    for (const name of new Set(legacyGroups)) {
      if (!name.trim() || existing.has(name)) continue
      await createCollection('group', name)
      existing.add(name)
    }
    clearLegacyGroups()
    if (!(await loadCollections())) throw new Error('collections failed')
    await assignGroupIdsByName()
    syncIncremental({ quiet: false })
  } catch (err) {
    console.warn('migrate groups failed', messageOf(err))
  }
}

// The main window's signed-in work; its timers run for the page's lifetime.
export function bootSession() {
  attempt(scheduleAuthRefresh)
  engine.lastLocalChange = Date.now()
  engine.bootPull = pullAllItems()
  attempt(pollReminders)
  attempt(loadProfile)
  attempt(loadDailyMood)
  attempt(() => listenTrayEvents(syncIncremental))
  // Groups are created only against a group list the server actually answered.
  loadCollections()
    .then((loaded) => (loaded ? migrateLegacyGroups() : undefined))
    .catch(() => {})
  if (engine.timers === null) {
    engine.timers = [
      setInterval(periodicSyncTick, PERIODIC_TICK_MS),
      setInterval(() => attempt(pollReminders), REMINDER_POLL_MS),
    ]
  }
}

// What the engine holds, for tests and diagnostics.
export function syncEngineState() {
  return {
    busy: engine.busy,
    pending: engine.pending,
    lastLocalChange: engine.lastLocalChange,
    lastSync: engine.lastSync,
  }
}

// Back to a fresh page; for tests.
export function resetSyncState() {
  if (engine.quietTimer !== null) clearTimeout(engine.quietTimer)
  if (engine.watchdog !== null) clearTimeout(engine.watchdog)
  for (const timer of engine.timers ?? []) clearInterval(timer)
  Object.assign(engine, {
    busy: false,
    pending: false,
    lastLocalChange: 0,
    lastSync: 0,
    quietTimer: null,
    run: null,
    watchdog: null,
    timers: null,
    bootPull: null,
    migrated: false,
  })
  for (const s of [itemAnswers, sharedAnswers, collectionAnswers, profileAnswers, dailyAnswers]) s.reset()
}
