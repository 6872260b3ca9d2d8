// Diagnostic lines of this window: formatted once, mirrored to the console, and handed to the
// native side in batches that it appends to the day's log file.
import { currentLabel, invoke, isAppShell, toWellFormedText } from '../framework/core.js'
import { APP_VERSION, BUILD_TIME } from './version.js'

export const MAX_PENDING = 500
export const FLUSH_DELAY_MS = 300

const state = {
  label: 'web',
  started: false,
  pending: [],
  timer: null,
  hooks: [],
}

const pad = (n, width = 2) => String(n).padStart(width, '0')

export function formatTimestamp(d) {
  return (
    `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`
  )
}

// The day file a batch goes to: the local date at the flush, YYYYMMDD.
export function batchDate(d) {
  return `${pad(d.getFullYear(), 4)}${pad(d.getMonth() + 1)}${pad(d.getDate())}`
}

// Secrets must never reach a log file, whichever caller got it wrong.
const SECRET_KEYS = /^(access_?token|refresh_?token|token|password|pwd|authorization)$/i
const SECRET_TEXT = [
  [/(refresh_?token=)[^&\s"']+/gi, '$1[redacted]'],
  [/(Bearer\s+)[^\s"',;]+/gi, '$1[redacted]'],
]

function redactText(text) {
  let out = text
  for (const [pattern, replacement] of SECRET_TEXT) out = out.replace(pattern, replacement)
  return out
}

// One message is one line in the file, whatever the caller handed in.
const LINE_BREAKS = /[\r\n\u2028\u2029]/g
const BREAK_ESCAPES = { '\r': '\\r', '\n': '\\n', '\u2028': '\\u2028', '\u2029': '\\u2029' }

function oneLine(text) {
  return text.replace(LINE_BREAKS, (c) => BREAK_ESCAPES[c])
}

export function formatDetail(detail) {
  if (detail === null || detail === undefined) return null
  if (typeof detail === 'string') return detail
  try {
    const json = JSON.stringify(detail, (key, value) =>
      key !== '' && SECRET_KEYS.test(key) && value !== true && value !== false ? '[redacted]' : value,
    )
    return json === undefined ? '[unserializable]' : json
  } catch {
    return '[unserializable]'
  }
}

export function formatLine(date, level, label, message, detail) {
  const text = formatDetail(detail)
  const line = `[${formatTimestamp(date)}] [${level}] [${label}] ${message}` + (text === null ? '' : ` | ${text}`)
  // The bridge refuses text that is not well-formed, and with it the whole batch.
  return toWellFormedText(oneLine(redactText(line)))
}

function mirror(level, line) {
  try {
    if (level === 'ERROR') console.error(line)
    else if (level === 'WARN') console.warn(line)
    else console.log(line)
  } catch {
    // a console that throws must not take the caller with it
  }
}

export function writeLog(level, message, detail) {
  try {
    const line = formatLine(new Date(), level, state.label, String(message), detail)
    mirror(level, line)
    state.pending.push(line)
    if (state.pending.length > MAX_PENDING) state.pending.splice(0, state.pending.length - MAX_PENDING)
    if (state.timer === null) state.timer = setTimeout(flushLogLines, FLUSH_DELAY_MS)
  } catch {
    // the logger never throws to its callers
  }
}

export const logInfo = (message, detail) => writeLog('INFO', message, detail)
export const logWarn = (message, detail) => writeLog('WARN', message, detail)
export const logError = (message, detail) => writeLog('ERROR', message, detail)
export const logAction = (action, detail) => writeLog('INFO', `[ACTION] ${action}`, detail)
export const logNav = (view) => writeLog('INFO', `[NAV] ${view}`)

// Answers once the batch is stored (or could not be), so a caller about to reload can wait for it.
export function flushLogLines() {
  state.timer = null
  if (state.pending.length === 0) return Promise.resolve()
  const lines = state.pending
  state.pending = []
  // Outside the app the console mirror is all there is; a lost batch is not retried.
  if (!isAppShell()) return Promise.resolve()
  return invoke('append_log_lines', { date: batchDate(new Date()), lines }).then(
    () => {},
    () => {},
  )
}

function describeRejection(reason) {
  if (reason instanceof Error) return `${reason.name}: ${reason.message}`
  if (typeof reason === 'string') return reason
  return '[object]'
}

function addHook(type, handler) {
  window.addEventListener(type, handler)
  state.hooks.push([type, handler])
}

export async function startLogger() {
  if (state.started) return
  state.started = true
  if (isAppShell()) {
    const label = currentLabel()
    if (label === '') state.label = 'main'
    else if (typeof label === 'string') state.label = label
  }
  logInfo(`[STARTUP] tidlo v${APP_VERSION} (${BUILD_TIME}) 窗口=${state.label}`)
  addHook('error', (e) => logError('[window.error]', e?.message ?? ''))
  addHook('unhandledrejection', (e) => logError('[unhandledrejection]', describeRejection(e?.reason)))
}

// Back to the state of a freshly loaded page; for tests.
export function resetLogger() {
  if (state.timer !== null) clearTimeout(state.timer)
  for (const [type, handler] of state.hooks) window.removeEventListener(type, handler)
  state.label = 'web'
  state.started = false
  state.pending = []
  state.timer = null
  state.hooks = []
}
