// The sign-in session shared by every window: tokens, expiry and account label in page storage,
// mirrored to the native sign-in cache, refreshed by the main window alone.
import { currentLabel, invoke, isAppShell } from '../framework/core.js'
import { emitTo } from '../framework/event.js'
import { attempt, quietly } from './attempt.js'
import { reloadPage } from './page.js'
import { fetchServer } from './server.js'
import { readKey, removeKey, writeKey } from './storage.js'

export const KEY_TOKEN = 'tidlo-token'
export const KEY_REFRESH_TOKEN = 'tidlo-refresh-token'
export const KEY_TOKEN_EXPIRES = 'tidlo-token-expires'
export const KEY_ACCOUNT = 'tidlo-account'
export const KEY_LAST_SYNC = 'tidlo-last-sync'

export const REFRESH_PATH = '/system/auth/refresh-token'
export const REFRESH_TIMEOUT_MS = 30000
export const REFRESH_LEAD_MS = 60000
// After a refresh the next one waits at least this long, so a token that is (by our clock) already
// close to expiry cannot start a refresh loop against the server.
export const REFRESH_MIN_GAP_MS = 30000
export const PEER_POLL_INTERVAL_MS = 200
export const PEER_POLL_COUNT = 30
export const BOOT_LOGIN_INTERVAL_MS = 60000
// Browsers fire longer timers at once; long waits are taken in steps of this size.
const MAX_TIMER_MS = 2 ** 31 - 1

const text = (key) => readKey(key) ?? ''
function store(key, value) {
  if (value) writeKey(key, value)
  else removeKey(key)
}

export const getToken = () => text(KEY_TOKEN)
export const getRefreshToken = () => text(KEY_REFRESH_TOKEN)
export const getAccountLabel = () => text(KEY_ACCOUNT)

export function setToken(value) {
  store(KEY_TOKEN, value ? String(value) : '')
  return persistAuthCache()
}

export function setRefreshToken(value) {
  store(KEY_REFRESH_TOKEN, value ? String(value) : '')
  return persistAuthCache()
}

export function setAccountLabel(value) {
  store(KEY_ACCOUNT, value ? String(value) : '')
  return persistAuthCache()
}

export function getTokenExpires() {
  const n = Number(readKey(KEY_TOKEN_EXPIRES))
  return Number.isFinite(n) && n > 0 ? n : 0
}

export function setTokenExpires(value) {
  const n = Number(value)
  if (Number.isFinite(n) && n > 0) writeKey(KEY_TOKEN_EXPIRES, String(n))
  else removeKey(KEY_TOKEN_EXPIRES)
}

export function getLastSync() {
  const raw = readKey(KEY_LAST_SYNC)
  if (raw === null || raw === '') return null
  const n = Number(raw)
  return Number.isFinite(n) ? n : null
}

export function setLastSync(value) {
  writeKey(KEY_LAST_SYNC, String(value))
}

export function getWindowLabel() {
  if (!isAppShell()) return 'main'
  return currentLabel() || 'main'
}

// Resolves once the native side has answered (never rejects), so a reload can wait for it.
export function persistAuthCache() {
  if (!isAppShell()) return Promise.resolve()
  return invoke('save_auth_cache', {
    token: getToken(),
    account: getAccountLabel(),
    refreshToken: getRefreshToken(),
  }).then(
    () => {},
    () => {},
  )
}

const CACHE_FIELDS = [
  [KEY_TOKEN, 'token'],
  [KEY_ACCOUNT, 'account'],
  [KEY_REFRESH_TOKEN, 'refresh_token'],
]

export async function restoreAuthCache() {
  if (!isAppShell()) return
  let record
  try {
    record = await invoke('load_auth_cache', {})
  } catch {
    return
  }
  let taken = false
  if (record && typeof record === 'object') {
    for (const [key, field] of CACHE_FIELDS) {
      const value = record[field]
      if (!text(key) && typeof value === 'string' && value) {
        writeKey(key, value)
        taken = true
      }
    }
  }
  if (getToken() || taken) await persistAuthCache()
}

function withTimeout(ms, run) {
  const controller = new AbortController()
  let timer
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => {
      reject(new Error('timeout'))
      controller.abort()
    }, ms)
  })
  return Promise.race([run(controller.signal), expired]).finally(() => clearTimeout(timer))
}

export async function refreshAccessToken() {
  const refreshToken = getRefreshToken()
  if (!refreshToken) return 'hard'
  try {
    const answer = await withTimeout(REFRESH_TIMEOUT_MS, async (signal) => {
      const res = await fetchServer(
        `${REFRESH_PATH}?refreshToken=${encodeURIComponent(refreshToken)}`,
        {
          method: 'POST',
          headers: { 'tenant-id': '1' },
          signal,
        },
        { secret: true },
      )
      if (res.status === 400 || res.status === 401) return 'hard'
      if (!res.ok) return 'net'
      return res.json()
    })
    if (answer === 'hard' || answer === 'net') return answer
    const code = answer?.code
    if (code === 400 || code === 401) return 'hard'
    const data = answer?.data
    if (code !== 0 || !data || typeof data.accessToken !== 'string' || !data.accessToken) return 'net'
    writeKey(KEY_TOKEN, data.accessToken)
    store(KEY_REFRESH_TOKEN, typeof data.refreshToken === 'string' ? data.refreshToken : '')
    setTokenExpires(data.expiresTime ?? 0)
    persistAuthCache()
    scheduleAuthRefresh({ minDelay: REFRESH_MIN_GAP_MS })
    return 'ok'
  } catch {
    return 'net'
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

let refreshInFlight = null

// Clears a session the server no longer accepts. The reload waits for the emptied cache to be
// written, or the next page would restore the rejected tokens from it.
async function dropSession() {
  const hadSession = Boolean(getToken() || getRefreshToken())
  store(KEY_TOKEN, '')
  store(KEY_REFRESH_TOKEN, '')
  setTokenExpires(0)
  await persistAuthCache()
  if (hadSession) reloadPage()
}

export async function ensureFreshAuth(sentToken) {
  const sent = sentToken ?? ''
  const changed = () => {
    const now = getToken()
    return now !== '' && now !== sent
  }
  if (changed()) return true

  if (getWindowLabel() !== 'main') {
    if (!getRefreshToken()) return false
    attempt(() => emitTo('main', 'tidlo-auth-refresh-request'))
    for (let i = 0; i < PEER_POLL_COUNT; i++) {
      await sleep(PEER_POLL_INTERVAL_MS)
      if (changed()) return true
    }
    return false
  }

  if (!refreshInFlight) {
    refreshInFlight = refreshAccessToken().finally(() => {
      refreshInFlight = null
    })
  }
  const outcome = await refreshInFlight
  if (outcome === 'ok') return true
  if (outcome === 'hard') await dropSession()
  return false
}

let refreshTimer = null

function refreshNow() {
  refreshTimer = null
  attempt(() => ensureFreshAuth(getToken()))
}

export function scheduleAuthRefresh({ minDelay = 0 } = {}) {
  if (refreshTimer !== null) clearTimeout(refreshTimer)
  refreshTimer = null
  const expires = getTokenExpires()
  if (!expires || !getToken()) return
  const due = Date.now() + Math.max(expires - Date.now() - REFRESH_LEAD_MS, minDelay)
  armRefreshAt(due)
}

function armRefreshAt(due) {
  const delay = due - Date.now()
  if (delay <= 0) {
    refreshNow()
  } else if (delay > MAX_TIMER_MS) {
    refreshTimer = setTimeout(() => armRefreshAt(due), MAX_TIMER_MS)
  } else {
    refreshTimer = setTimeout(refreshNow, delay)
  }
}

export function cancelAuthRefresh() {
  if (refreshTimer !== null) clearTimeout(refreshTimer)
  refreshTimer = null
}

export async function tryBootRefresh() {
  if (getToken() || !getRefreshToken() || getWindowLabel() !== 'main') return false
  const outcome = await refreshAccessToken()
  if (outcome === 'ok') return true
  if (outcome === 'hard') {
    setRefreshToken('')
    setTokenExpires(0)
  }
  return false
}

let bootLoginTimer = null

export function scheduleBootAutoLogin(completion) {
  if (bootLoginTimer !== null || getToken() || !getRefreshToken()) return
  let busy = false
  bootLoginTimer = setInterval(async () => {
    if (busy) return
    if (getToken() || !getRefreshToken()) {
      stopBootAutoLogin()
      return
    }
    busy = true
    try {
      const outcome = await refreshAccessToken()
      if (outcome === 'ok') {
        stopBootAutoLogin()
        scheduleAuthRefresh({ minDelay: REFRESH_MIN_GAP_MS })
        completion?.()
      } else if (outcome === 'hard') {
        stopBootAutoLogin()
        setRefreshToken('')
        setTokenExpires(0)
      }
    } catch {
      // a failing completion must not stop the page
    } finally {
      busy = false
    }
  }, BOOT_LOGIN_INTERVAL_MS)
}

export function stopBootAutoLogin() {
  if (bootLoginTimer !== null) clearInterval(bootLoginTimer)
  bootLoginTimer = null
}

export async function logout() {
  if (isAppShell()) attempt(() => emitTo('float', 'tidlo-logout'))
  cancelAuthRefresh()
  stopBootAutoLogin()
  store(KEY_TOKEN, '')
  store(KEY_REFRESH_TOKEN, '')
  setTokenExpires(0)
  store(KEY_ACCOUNT, '')
  removeKey(KEY_LAST_SYNC)
  // The tray must not keep showing the signed-out account's to-dos.
  if (isAppShell()) await quietly(() => invoke('set_tray_todos', { todos: [] }))
  // One mirror of the emptied values; the reload must not overtake it.
  await persistAuthCache()
  reloadPage()
}

// Forget timers and in-flight work; for tests.
export function resetSessionState() {
  cancelAuthRefresh()
  stopBootAutoLogin()
  refreshInFlight = null
}
