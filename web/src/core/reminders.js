// Due reminders become system notifications, weekly ones move on to their next day, and yearly
// anniversaries are greeted on their day. Only the main window polls.
import { toRaw } from 'vue'
import { currentLabel, isAppShell } from '../framework/core.js'
import { isPermissionGranted, requestPermission, sendNotification } from '../framework/notification.js'
import { attempt } from './attempt.js'
import { fromWallClock, isAnniversaryToday, wallClock } from './dates.js'
import { viewForLabel } from './dispatch.js'
import { fetchReminders, markRemindSent, remindNext } from './endpoints.js'
import { ITEM_ANNIVERSARY, normalizeItem } from './items.js'
import { logInfo, logWarn } from './logger.js'
import { getToken } from './session.js'
import { readKey, writeKey } from './storage.js'
import { appState, upsertItem } from './store.js'

export const REMINDER_FALLBACK_TITLE = '备忘提醒'
export const GREETING_KEY_PREFIX = 'tidlo-anni-'
export const MALFORMED_REMINDERS = '服务器应答格式无效'

const messageOf = (err) => (typeof err === 'string' ? err : (err?.message ?? String(err)))

export function isMainWindow() {
  return !isAppShell() || viewForLabel(currentLabel()) === 'main'
}

// Resolves with whether the notification went out; never rejects. A refused permission is
// silent; a send that fails (no notification service, say) is logged and the caller goes on.
export async function showNotification(title, body) {
  if (!isAppShell()) {
    console.log('[notify]', title, body)
    return false
  }
  try {
    let permitted = await isPermissionGranted()
    if (!permitted) permitted = (await requestPermission()) === 'granted'
    if (!permitted) return false
    await sendNotification({ title, body })
    return true
  } catch (err) {
    logWarn('[notify] 通知发送失败', messageOf(err))
    return false
  }
}

// Monday is bit 0, Sunday bit 6. Calendar days, so the clock time survives a daylight-saving change.
export function nextWeeklyRemindAt(item, now = Date.now(), zone) {
  const mask = Number.isSafeInteger(item?.repeatMask) ? item.repeatMask : 0
  if (mask <= 0) return null
  const from = Number.isFinite(item.remindAt) && item.remindAt > 0 ? item.remindAt : now
  const w = wallClock(from, zone)
  for (let k = 1; k <= 7; k += 1) {
    const weekday = new Date(Date.UTC(w.year, w.month - 1, w.day + k)).getUTCDay()
    if (mask & (1 << ((weekday + 6) % 7))) {
      return fromWallClock({ ...w, day: w.day + k }, zone)
    }
  }
  return null
}

// Weekly reminders whose move failed were marked sent so they don't show twice; the move is tried
// again at later polls, as long as nobody changed the reminder in between.
const rollOns = new Map()

async function retryRollOns() {
  for (const [id, { from, next }] of [...rollOns]) {
    const item = appState.items[id]
    if (!item || item.deleted === 1 || item.repeatMask <= 0 || item.remindAt !== from) {
      rollOns.delete(id)
      continue
    }
    try {
      upsertItem(await remindNext(id, next))
      rollOns.delete(id)
    } catch {
      // kept for the next poll
    }
  }
}

async function handleReminder(item) {
  await showNotification(item.title || REMINDER_FALLBACK_TITLE, item.content)
  logInfo(`[REMIND] 触发提醒 #${item.id} ${item.title}`)
  if (item.repeatMask > 0) {
    const next = nextWeeklyRemindAt(item, Date.now())
    if (next !== null) {
      try {
        upsertItem(await remindNext(item.id, next))
        rollOns.delete(item.id)
        return
      } catch (err) {
        logWarn(`[REMIND] 重复提醒顺延失败 #${item.id}`, messageOf(err))
        rollOns.set(item.id, { from: item.remindAt, next })
      }
    }
  }
  await markRemindSent(item.id)
}

async function runPoll() {
  if (!getToken() || !isMainWindow()) return
  try {
    await retryRollOns()
    const list = await fetchReminders()
    if (!Array.isArray(list)) throw new Error(MALFORMED_REMINDERS)
    for (const raw of list) {
      const item = normalizeItem(raw)
      if (item) await handleReminder(item)
    }
  } catch (err) {
    // What is left stays due and comes again at the next poll.
    logWarn('提醒轮询失败', messageOf(err))
  }
  greetAnniversaries()
}

let running = null

// A poll asked for while one runs joins it, so no due reminder is handled twice.
export function pollReminders() {
  if (running) return running
  running = runPoll().finally(() => {
    running = null
  })
  return running
}

export const greetingKey = (id, year) => `${GREETING_KEY_PREFIX}${id}-${String(year).padStart(4, '0')}`

// Also kept in memory: with page storage switched off the key would never stick.
const greeted = new Set()

// Once a year per yearly anniversary whose reminder the server recorded as sent. A 29 February
// anniversary is greeted on 1 March in common years, as the anniversary views count it; an
// anniversary dated this year has no round to greet yet.
export function greetAnniversaries(now = Date.now(), zone) {
  const year = wallClock(now, zone).year
  for (const item of Object.values(toRaw(appState.items))) {
    if (item.type !== ITEM_ANNIVERSARY || item.pinned !== 1 || item.deleted === 1 || item.remindSent !== 1) continue
    if (!isAnniversaryToday(item, now, zone)) continue
    const years = year - wallClock(item.dueAt, zone).year
    if (years < 1) continue
    const key = greetingKey(item.id, year)
    if (greeted.has(key) || readKey(key) !== null) continue
    greeted.add(key)
    attempt(() => showNotification(`🎉 ${item.title}`, `今天是 ${years} 周年纪念日`))
    // Counted as shown whatever becomes of the notification.
    writeKey(key, '1')
  }
}

// Back to a fresh page; for tests.
export function resetReminderState() {
  rollOns.clear()
  greeted.clear()
  running = null
}
