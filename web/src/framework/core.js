// The only module that talks to the native bridge; everything else in the page goes through here.

// Where the native side serves the pet pack's files from.
export const ASSET_ORIGIN = 'tidlo-asset://localhost/'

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

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/
const LONE_SURROGATES = new RegExp(LONE_SURROGATE.source, 'g')

// The web engine may predate String.prototype.isWellFormed and toWellFormed.
export function isWellFormedText(s) {
  return typeof s.isWellFormed === 'function' ? s.isWellFormed() : !LONE_SURROGATE.test(s)
}

export function toWellFormedText(s) {
  return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s.replace(LONE_SURROGATES, '\uFFFD')
}

// Deeper than any command's arguments need; the native reader's own limit is no lower.
export const MAX_ARG_DEPTH = 64

// The arguments as they are posted: plain data, at most MAX_ARG_DEPTH objects and arrays deep
// (the arguments object itself is the first), every text well-formed. Deep nesting crashes the
// engine's message conversion, and a lone surrogate (a cut emoji, say) cannot be carried as
// UTF-8, so either is refused here, naming the command, before anything is posted.
export function postableArgs(cmd, args) {
  const tooDeep = `${cmd}: arguments nested deeper than ${MAX_ARG_DEPTH} levels`
  const badText = `${cmd}: argument text is not valid Unicode`
  const text = (s) => {
    if (!isWellFormedText(s)) throw badText
    return s
  }
  // As in JSON, a value's toJSON is asked once, not again on what it answers.
  const walk = (value, level, converted = false) => {
    if (typeof value === 'string') return text(value)
    if (value === null || typeof value !== 'object') return value
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return value
    if (level > MAX_ARG_DEPTH) throw tooDeep
    if (!converted && typeof value.toJSON === 'function') return walk(value.toJSON(), level, true)
    if (Array.isArray(value)) return value.map((v) => walk(v, level + 1))
    const out = {}
    for (const key of Object.keys(value)) out[text(key)] = walk(value[key], level + 1)
    return out
  }
  return walk(args, 1)
}

// Resolves with the native answer; rejects with the native refusal exactly as given (a string),
// or with the page's own refusal of arguments it will not post.
export function invoke(cmd, args = {}) {
  const b = bridge()
  if (!b) return Promise.reject(`${cmd}: not running inside the app`)
  try {
    return Promise.resolve(b.invoke(cmd, postableArgs(cmd, args)))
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
