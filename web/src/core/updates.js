// When the main window looks for a newer release, what it offers, and the install that ends in a
// restart. The updater itself (fetch, signature, replacement) is the native side's.
import { reactive, shallowRef } from 'vue'
import { invoke, isAppShell } from '../framework/core.js'
import { relaunch } from '../framework/process.js'
import { check } from '../framework/updater.js'
import { logInfo, logWarn } from './logger.js'
import { readKey, writeKey } from './storage.js'
import { appState } from './store.js'
import { showToast } from './toast.js'

export const KEY_AUTO_UPDATE = 'tidlo-auto-update'
export const KEY_UPD_DISMISSED = 'tidlo-upd-dismissed'

export const UPDATE_FIRST_DELAY_MS = 2000
export const UPDATE_INTERVAL_MS = 900000
export const UPDATE_RETRY_MS = 300000
export const UPDATE_FOCUS_GAP_MS = 120000

export const INSTALL_FAILED_TEXT = '更新失败，请稍后重试'

// The offer the dialog shows while `appState.showUpdate` is set.
export const pendingUpdate = shallowRef(null)

export const updateDialog = reactive({ installing: false, percent: 0 })

let checkTimer = null
let checkInFlight = null
let runInFlight = null
let lastFocusCheck = null
let lastFailure = null

export function isAutoUpdateEnabled() {
  return readKey(KEY_AUTO_UPDATE) !== '0'
}

export function setAutoUpdateEnabled(on) {
  writeKey(KEY_AUTO_UPDATE, on ? '1' : '0')
}

const errorText = (e) => (e instanceof Error ? e.message : String(e))

// Why a check failed, from the updater's text: the server could not be reached ("network"), the
// build has no updater ("unsupported"), or the answer or the settings were wrong ("other").
export function checkFailureReason(text) {
  if (text.startsWith('network error: ')) return 'network'
  if (text.endsWith('is not supported on this platform')) return 'unsupported'
  return 'other'
}

async function platformTarget() {
  try {
    const answer = await invoke('updater_target', {})
    return typeof answer === 'string' && answer ? answer : undefined
  } catch {
    return undefined
  }
}

async function checkOnce() {
  const target = await platformTarget()
  try {
    const update = await check(target === undefined ? {} : { target })
    lastFailure = null
    const offered = update && update.available !== false && typeof update.version === 'string' && update.version
    return { update: offered ? update : null, failed: false }
  } catch (e) {
    // A build without an updater refuses every check; one line per distinct cause is enough.
    const text = errorText(e)
    if (text !== lastFailure) logWarn('[update] check failed', text)
    lastFailure = text
    return { update: null, failed: true, reason: checkFailureReason(text) }
  }
}

// { update, failed, reason } (reason only when failed). A check already under way is shared, so the
// automatic and the manual check never ask the updater twice at once.
export function checkForUpdate() {
  if (!checkInFlight) {
    checkInFlight = checkOnce().finally(() => {
      checkInFlight = null
    })
  }
  return checkInFlight
}

// Downloads and installs `update`, reporting { status, downloaded, total }, then restarts.
export async function installUpdate(update, onProgress) {
  let downloaded = 0
  let total = 0
  const report = (status) => {
    try {
      onProgress?.({ status, downloaded, total })
    } catch {
      // a faulty listener must not abort the install
    }
  }
  await update.downloadAndInstall((e) => {
    switch (e?.event) {
      case 'Started': {
        const length = Number(e.data?.contentLength)
        total = Number.isFinite(length) && length > 0 ? length : 0
        downloaded = 0
        report('downloading')
        break
      }
      case 'Progress': {
        const chunk = Number(e.data?.chunkLength)
        if (Number.isFinite(chunk) && chunk > 0) downloaded += chunk
        report('downloading')
        break
      }
      case 'Finished':
        downloaded = total
        report('finished')
        break
      default:
        break
    }
  })
  logInfo('[update] installed, restarting', update.version)
  await relaunch()
}

export function scheduleUpdateCheck(delayMs) {
  if (checkTimer !== null) clearTimeout(checkTimer)
  checkTimer = setTimeout(() => {
    checkTimer = null
    runUpdateCheck()
  }, delayMs)
}

async function runOnce() {
  let next = UPDATE_INTERVAL_MS
  try {
    if (!isAppShell() || !isAutoUpdateEnabled()) return
    const { update, failed } = await checkForUpdate()
    if (failed) next = UPDATE_RETRY_MS
    // While an install runs, the dialog keeps the version being installed.
    if (update && update.version !== readKey(KEY_UPD_DISMISSED, 'session') && !updateDialog.installing) {
      pendingUpdate.value = update
      appState.showUpdate = true
    }
  } finally {
    scheduleUpdateCheck(next)
  }
}

// The automatic check; a call while one runs joins it.
export function runUpdateCheck() {
  if (!runInFlight) {
    runInFlight = runOnce()
      .catch(() => {})
      .finally(() => {
        runInFlight = null
      })
  }
  return runInFlight
}

// The page's focus, visibilitychange and online events.
export function onAppFocusCheck() {
  if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return
  const now = Date.now()
  if (lastFocusCheck !== null && now - lastFocusCheck < UPDATE_FOCUS_GAP_MS) return
  lastFocusCheck = now
  runUpdateCheck()
}

export function dismissUpdate() {
  if (updateDialog.installing) return
  const version = pendingUpdate.value?.version
  if (version) writeKey(KEY_UPD_DISMISSED, version, 'session')
  appState.showUpdate = false
}

export async function startUpdateInstall() {
  const update = pendingUpdate.value
  if (!update || updateDialog.installing) return
  updateDialog.installing = true
  updateDialog.percent = 0
  try {
    await installUpdate(update, ({ downloaded, total }) => {
      if (total > 0) updateDialog.percent = Math.min(100, Math.round((downloaded / total) * 100))
    })
  } catch (e) {
    logWarn('[update] install failed', errorText(e))
    showToast(INSTALL_FAILED_TEXT)
    updateDialog.installing = false
  }
}

export function resetUpdateState() {
  if (checkTimer !== null) clearTimeout(checkTimer)
  checkTimer = null
  checkInFlight = null
  runInFlight = null
  lastFocusCheck = null
  lastFailure = null
  pendingUpdate.value = null
  updateDialog.installing = false
  updateDialog.percent = 0
}
