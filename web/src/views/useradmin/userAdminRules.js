// The user administration page's rules: the table's cells, the form and dialog checks, and where a
// wheel movement over the table goes.

export const BUILTIN_ADMIN_ID = 1
export const MIN_PASSWORD_LENGTH = 6
export const USERS_PAGE_SIZE = 50

const STAT_FIELDS = [
  'todayOnlineMinutes',
  'todayEdits',
  'todayChars',
  'noteChars',
  'todoChars',
  'noteCount',
  'todoCount',
  'overdueCount',
  'overdueRatio',
  'activeDays',
]

const numberOr0 = (v) => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v
  return typeof n === 'number' && Number.isFinite(n) ? n : 0
}

export const isBuiltinAdmin = (user) => Number(user?.id) === BUILTIN_ADMIN_ID

export function indexStats(list) {
  const map = {}
  for (const s of Array.isArray(list) ? list : []) {
    if (s && s.userId !== undefined && s.userId !== null) map[String(s.userId)] = s
  }
  return map
}

// A user's figures with every missing one at 0 and the version as text ('' when none).
export function statsOf(stats, id) {
  const raw = stats?.[String(id)] ?? {}
  const out = {}
  for (const f of STAT_FIELDS) out[f] = numberOr0(raw[f])
  const v = raw.lastVersion
  out.lastVersion = v === null || v === undefined ? '' : String(v)
  return out
}

export const groupDigits = (n, locale) => numberOr0(n).toLocaleString(locale)

export const pairCell = (a, b, locale) => `${groupDigits(a, locale)} / ${groupDigits(b, locale)}`

export const charsTooltip = (s) => `随笔 ${s.noteChars} 字 · 待办 ${s.todoChars} 字`

export const countsTooltip = (s) => `随笔 ${s.noteCount} 条 · 待办 ${s.todoCount} 条`

export function overdueCell(s) {
  if (s.overdueCount > 0) {
    return { text: `${s.overdueCount}（${Math.round(s.overdueRatio * 100)}%）`, highlighted: true }
  }
  return { text: '无', highlighted: false }
}

export function versionCell(s) {
  return s.lastVersion !== '' ? { text: `v${s.lastVersion}`, dimmed: false } : { text: '—', dimmed: true }
}

export const orDash = (v) => (v === null || v === undefined || v === '' ? '—' : String(v))

export const isEnabled = (user) => Number(user?.status) === 0

export const statusText = (user) => (isEnabled(user) ? '启用' : '停用')

// The status button's label, the status to send and the result line after success.
export function statusChange(user) {
  return isEnabled(user)
    ? { label: '停用', status: 1, done: `已停用 ${user.username}` }
    : { label: '启用', status: 0, done: `已启用 ${user.username}` }
}

// The create call's fields, or the form message when a required field is missing.
export function newUserRequest(form) {
  const username = String(form?.username ?? '').trim()
  const nickname = String(form?.nickname ?? '').trim()
  const password = String(form?.password ?? '')
  if (username === '' || nickname === '' || password === '') return { error: '账号、昵称、密码均必填' }
  const request = { username, nickname, password }
  const mobile = String(form?.mobile ?? '').trim()
  if (mobile !== '') request.mobile = mobile
  return { request }
}

export function newPasswordError(password) {
  return Array.from(String(password ?? '')).length < MIN_PASSWORD_LENGTH ? '新密码至少 6 位' : ''
}

// Shift: the table sideways by both amounts; mostly sideways: the table's own scrolling; anything
// else: the page, never the table, vertically.
export function wheelRoute({ deltaX = 0, deltaY = 0, shiftKey = false } = {}) {
  if (shiftKey) return { target: 'table', left: deltaY + deltaX, prevent: true }
  if (Math.abs(deltaX) > Math.abs(deltaY)) return { target: 'native', prevent: false }
  return { target: 'page', top: deltaY, prevent: true }
}
