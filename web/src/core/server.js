// The server the page talks to: a base address that every request path is appended to, and the
// one door every request goes out through.

const BUILD_DEFAULT = __TIDLO_SERVER_BASE__

let override = null

// Test builds of the program may point every window at a local test server.
export function defaultServerBase() {
  const bridge = typeof window !== 'undefined' ? window.__TIDLO_BRIDGE__ : undefined
  return typeof bridge?.testServerBase === 'string' && bridge.testServerBase ? bridge.testServerBase : BUILD_DEFAULT
}

function normalise(address) {
  let url
  try {
    url = new URL(String(address))
  } catch {
    throw new TypeError(`服务器地址无效：${address}`)
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new TypeError(`服务器地址无效：${address}`)
  // Credentials in the address would ride along on every request and show up wherever the address does.
  if (url.username || url.password || url.search || url.hash)
    throw new TypeError('服务器地址不能带用户信息、查询或片段')
  return url.href.replace(/\/+$/, '')
}

export function getServerBase() {
  return override ?? normalise(defaultServerBase())
}

// Kept for the page's lifetime only; null or "" goes back to the build's address.
export function setServerBase(address) {
  override = address == null || address === '' ? null : normalise(address)
}

export function serverUrl(path) {
  return getServerBase() + path
}

function isLoopbackHost(hostname) {
  const host = hostname.toLowerCase()
  if (host === 'localhost' || host === 'localhost.') return true
  if (host === '[::1]') return true
  // The address parser has already turned every IPv4 spelling (127.1, 0x7f.0.0.1) into dotted decimal.
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host)
  return m !== null && m[1] === '127'
}

// A password or a token leaves the page only over TLS, or to this machine (the local test server).
export function mayCarrySecret(address) {
  let url
  try {
    url = new URL(String(address))
  } catch {
    return false
  }
  if (url.protocol === 'https:') return true
  return url.protocol === 'http:' && isLoopbackHost(url.hostname)
}

export const INSECURE_SERVER_MESSAGE = '服务器地址未使用 HTTPS，已拒绝发送密码'
export const REDIRECT_REFUSED_MESSAGE = '服务器要求转到其他地址，已拒绝跟随'

export class InsecureServerError extends Error {
  constructor() {
    super(INSECURE_SERVER_MESSAGE)
    this.name = 'InsecureServerError'
  }
}

export class RedirectRefusedError extends Error {
  constructor() {
    super(REDIRECT_REFUSED_MESSAGE)
    this.name = 'RedirectRefusedError'
  }
}

const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308])

// The web engine hides a redirect's target from the page, so it cannot be checked: any redirect
// counts, and engines that do show it are treated the same way.
function isRedirect(res) {
  return res.type === 'opaqueredirect' || (REDIRECT_STATUSES.has(res.status) && res.headers.has('Location'))
}

// Every request to the server goes out here. One that carries a password or a token goes only
// where a secret may go and follows no redirect, since the engine would resend the secret to
// wherever the redirect points.
export async function fetchServer(path, init, { secret = false } = {}) {
  const url = serverUrl(path)
  if (!secret) return fetch(url, init)
  if (!mayCarrySecret(url)) throw new InsecureServerError()
  const res = await fetch(url, { ...init, redirect: 'manual' })
  if (isRedirect(res)) throw new RedirectRefusedError()
  return res
}
