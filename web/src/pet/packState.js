// The pet pack's state in this page, and the check-and-update runs that compare the server's
// manifest with the installed one and have the shell download what changed.
import { reactive } from 'vue'
import { invoke, isAppShell } from '../framework/core.js'
import { listen } from '../framework/event.js'
import { fetchCatManifest } from '../core/endpoints.js'
import { broadcast } from '../core/events.js'
import { logError, logInfo, logWarn } from '../core/logger.js'
import { getServerBase } from '../core/server.js'
import { getToken } from '../core/session.js'
import { resetPackCache } from './packLoader.js'
import {
  EMPTY_MANIFEST_TEXT,
  checkDecision,
  cut,
  diffFiles,
  failureText,
  remoteFiles,
  updateNeeded,
  versionOf,
} from './packRules.js'

export const PACK_CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000

const initialState = () => ({
  status: 'unknown',
  installedVersion: 0,
  remoteVersion: 0,
  done: 0,
  total: 0,
  bytes: 0,
  bytesTotal: 0,
  error: '',
})

export const packState = reactive(initialState())

let installed = null
let updateRun = null
let checkTimer = null
let progressListening = false

async function readInstalledManifest() {
  if (!isAppShell()) return null
  try {
    const bytes = await invoke('read_cat_file', { rel: 'manifest.json' })
    const manifest = JSON.parse(new TextDecoder('utf-8').decode(new Uint8Array(bytes)))
    return manifest !== null && typeof manifest === 'object' && !Array.isArray(manifest) ? manifest : null
  } catch {
    return null
  }
}

export async function refreshInstalledPack() {
  installed = await readInstalledManifest()
  packState.installedVersion = versionOf(installed)
  if (installed) {
    if (packState.status === 'unknown' || packState.status === 'missing') packState.status = 'ready'
    return true
  }
  if (packState.status === 'unknown' || packState.status === 'ready') packState.status = 'missing'
  return false
}

export function diffPackFiles(files) {
  return diffFiles(installed, files)
}

async function runUpdate() {
  packState.status = 'checking'
  packState.error = ''
  try {
    const manifest = await fetchCatManifest()
    const files = remoteFiles(manifest)
    if (files.length === 0) throw new Error(EMPTY_MANIFEST_TEXT)
    const present = await refreshInstalledPack()
    const remoteVersion = versionOf(manifest)
    packState.remoteVersion = remoteVersion
    const { changed, keep } = diffPackFiles(files)
    if (!updateNeeded({ installed: present, installedVersion: packState.installedVersion, remoteVersion, changed })) {
      packState.status = 'ready'
      return true
    }
    Object.assign(packState, {
      status: 'downloading',
      done: 0,
      total: changed.length,
      bytes: 0,
      bytesTotal: changed.reduce((sum, f) => sum + (Number(f.size) || 0), 0),
    })
    await invoke('download_cat_pack', {
      baseUrl: getServerBase(),
      token: getToken() || '',
      tenantId: '1',
      manifest: JSON.stringify(manifest),
      files: changed,
      keep,
    })
    await refreshInstalledPack()
    resetPackCache()
    packState.status = 'ready'
    logInfo('[pack] 资源包更新完成', { version: remoteVersion, changed: changed.length, kept: keep.length })
    await broadcast('tidlo-cat-pack-updated')
    return true
  } catch (err) {
    const text = failureText(err)
    packState.status = 'error'
    packState.error = text
    logError('[pack] 资源包更新失败', cut(text, 160))
    return false
  }
}

// One install at a time: two installs would share the shell's staging folder, so a call while
// one runs waits for it and answers its result.
export function updatePack() {
  if (!isAppShell()) return Promise.resolve(false)
  if (!updateRun)
    updateRun = runUpdate().finally(() => {
      updateRun = null
    })
  return updateRun
}

// The periodic check; only the pet centre installs a first pack.
export async function checkPack() {
  if (!isAppShell()) return
  // A run under way already answers the question, and its state must not be overwritten meanwhile.
  if (updateRun) {
    await updateRun
    return
  }
  try {
    const present = await refreshInstalledPack()
    const manifest = await fetchCatManifest()
    const remoteVersion = versionOf(manifest)
    packState.remoteVersion = remoteVersion
    const { changed, keep } = diffPackFiles(remoteFiles(manifest))
    const next = checkDecision({
      installed: present,
      installedVersion: packState.installedVersion,
      remoteVersion,
      changed,
      keep,
    })
    if (next !== 'update') {
      if (!updateRun) packState.status = next
      return
    }
    logInfo('[pack] 检测到资源包更新', { from: packState.installedVersion, to: remoteVersion, changed: changed.length })
    await updatePack()
  } catch (err) {
    logWarn('[pack] 资源包检查失败', cut(failureText(err), 160))
    if (packState.status === 'unknown') packState.status = 'error'
  }
}

export function startPackChecks() {
  stopPackChecks()
  checkPack()
  checkTimer = setInterval(checkPack, PACK_CHECK_INTERVAL_MS)
}

export function stopPackChecks() {
  if (checkTimer !== null) clearInterval(checkTimer)
  checkTimer = null
}

const count = (v) => (Number.isFinite(v) ? v : 0)

// For the page's life; progress only moves the bar of a download this page started.
export async function listenPackProgress() {
  if (!isAppShell() || progressListening) return
  progressListening = true
  try {
    await listen('cat-pack-progress', (e) => {
      const p = e?.payload
      if (packState.status !== 'downloading' || p === null || typeof p !== 'object') return
      packState.done = count(p.done)
      packState.total = count(p.total)
      packState.bytes = count(p.bytes)
      packState.bytesTotal = count(p.bytes_total)
    })
  } catch {
    progressListening = false
  }
}

// Forget state, timers and listeners; for tests.
export function resetPackState() {
  stopPackChecks()
  Object.assign(packState, initialState())
  installed = null
  updateRun = null
  progressListening = false
}
