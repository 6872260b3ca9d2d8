// Signing in with account and password, and the sign-in view's layout report.
import { claimAccountData } from './cache.js'
import { fetchProfile, loginByPassword } from './endpoints.js'
import { reloadLegacyGroups } from './prefs.js'
import { setAccountLabel, setRefreshToken, setToken, setTokenExpires } from './session.js'
import { readKey } from './storage.js'
import { appState } from './store.js'
import { bootSession } from './sync.js'

export const MISSING_INPUT_MESSAGE = '请输入账号和密码'
export const FALLBACK_FAILURE_MESSAGE = '登录失败'

// The account is trimmed; the password is sent exactly as typed. Null when either is missing.
export function signInInput(account, password) {
  const user = String(account ?? '').trim()
  const pwd = String(password ?? '')
  return user && pwd ? { user, pwd } : null
}

export async function signIn(user, pwd) {
  const tokens = await loginByPassword(user, pwd)
  // Without an access token there is no session to start, whatever the envelope said.
  if (!tokens || typeof tokens.accessToken !== 'string' || !tokens.accessToken) {
    throw new Error(FALLBACK_FAILURE_MESSAGE)
  }
  // Another account's cached items, moods and sync cursor go before this session starts.
  claimAccountData(user)
  setToken(tokens.accessToken)
  setRefreshToken(typeof tokens.refreshToken === 'string' ? tokens.refreshToken : '')
  setTokenExpires(tokens.expiresTime ?? 0)

  let label = user
  try {
    const profile = await fetchProfile()
    label = profile?.nickname || profile?.username || user
  } catch {
    // the typed account stands in for the profile's names
  }
  setAccountLabel(label)

  reloadLegacyGroups()
  appState.logged = true
  bootSession()
}

export function failureText(err) {
  const text = typeof err === 'string' ? err : err?.message
  return Array.from(String(text || FALLBACK_FAILURE_MESSAGE))
    .slice(0, 160)
    .join('')
}

export function failureMessage(err) {
  const text = typeof err === 'string' ? err : err?.message
  return text || FALLBACK_FAILURE_MESSAGE
}

export function probe(el) {
  if (!el) return 'null'
  const box = el.getBoundingClientRect()
  const style = window.getComputedStyle(el)
  const r = Math.round
  return (
    `${r(box.x)},${r(box.y)} ${r(box.width)}x${r(box.height)} bg=${style.backgroundColor} ` +
    `color=${style.color} disp=${style.display} vis=${style.visibility} op=${style.opacity} z=${style.zIndex}`
  )
}

export function layoutReport({ wrap, card, h1, user, btn }) {
  return {
    win: `${window.innerWidth}x${window.innerHeight} dpr=${window.devicePixelRatio}`,
    wrap: probe(wrap),
    card: probe(card),
    h1: probe(h1),
    user: probe(user),
    btn: probe(btn),
    bg: readKey('tidlo-bg') !== null ? 'custom' : 'none',
  }
}
