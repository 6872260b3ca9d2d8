// The only module that talks to the native bridge; everything else in the page goes through here.

const ASSET_ORIGIN = 'tidlo-asset://localhost/'

function bridge() {
  return typeof window === 'undefined' ? undefined : window.__TIDLO_BRIDGE__
}

export function isAppShell() {
  return bridge() != null
}

// The label of the window this page runs in; null outside the app shell.
export function currentLabel() {
  const b = bridge()
  return b && typeof b.label === 'string' ? b.label : null
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

function wellFormed(s) {
  return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s.replace(LONE_SURROGATE, '\uFFFD')
}

// A lone surrogate (a cut emoji, say) makes the message invalid UTF-8 and the native JSON parser
// rejects the whole call, so every string is repaired before it leaves the page.
export function sanitizeArgs(value) {
  if (typeof value === 'string') return wellFormed(value)
  if (value === null || typeof value !== 'object') return value
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return value
  if (typeof value.toJSON === 'function') return sanitizeArgs(value.toJSON())
  if (Array.isArray(value)) return value.map(sanitizeArgs)
  const out = {}
  for (const key of Object.keys(value)) out[wellFormed(key)] = sanitizeArgs(value[key])
  return out
}

// Resolves with the native answer; rejects with the native refusal exactly as given (a string).
export function invoke(cmd, args = {}) {
  const b = bridge()
  if (!b) return Promise.reject(`${cmd}: not running inside the app`)
  try {
    return Promise.resolve(b.invoke(cmd, sanitizeArgs(args)))
  } catch (err) {
    return Promise.reject(err)
  }
}

// Registers a native event listener; resolves with its id.
export function bridgeListen(event, handler) {
  const b = bridge()
  if (!b) return Promise.reject(`listen ${event}: not running inside the app`)
  try {
    return Promise.resolve(b.listen(event, handler))
  } catch (err) {
    return Promise.reject(err)
  }
}

export function bridgeUnlisten(event, id) {
  const b = bridge()
  if (!b) return Promise.resolve()
  try {
    return Promise.resolve(b.unlisten(event, id))
  } catch (err) {
    return Promise.reject(err)
  }
}

export function convertFileSrc(path) {
  const b = bridge()
  if (b && typeof b.convertFileSrc === 'function') return b.convertFileSrc(path)
  return ASSET_ORIGIN + encodeURIComponent(path)
}
