// The settings page's texts and small decisions, apart from the page so they can be checked alone.
import { formatDate, wallClock } from '../../core/dates.js'

export const MOOD_EMOJIS = Object.freeze(['😄', '😊', '😐', '😕', '😢', '😡', '🥳', '😴'])

export const SMART_LIST_LABELS = Object.freeze({
  today: '今天',
  week: '最近7天',
  all: '全部',
  trash: '垃圾箱',
  done: '已完成',
})

export const BUILD_NUMBER = 10014

export const NICKNAME_MAX = 16
export const NOTE_MAX = 60

const text = (value) => (typeof value === 'string' ? value : '')

export function displayName(profile, accountLabel) {
  return text(profile?.nickname) || text(accountLabel) || '未登录'
}

// By code point: a nickname that starts with an emoji must not give half of it.
export function fallbackLetter(name) {
  const first = Array.from(text(name))[0]
  return first ? first.toUpperCase() : ''
}

export function accountName(profile, accountLabel) {
  return text(profile?.username) || text(accountLabel)
}

const pad2 = (n) => String(n).padStart(2, '0')

export function syncStateText({ syncFailed, syncTime, syncing }, zone) {
  if (syncFailed) return '同步失败'
  if (syncTime !== null && syncTime !== undefined && Number.isFinite(syncTime)) {
    const w = wallClock(syncTime, zone)
    return `上次同步 ${formatDate(syncTime, zone)} ${pad2(w.hour)}:${pad2(w.minute)}:${pad2(w.second)}`
  }
  if (syncing) return '同步中…'
  return '未同步'
}

// An address without a port uses its scheme's, so the row never ends in a bare colon.
export function serverHostPort(base) {
  let url
  try {
    url = new URL(String(base))
  } catch {
    return ''
  }
  const port = url.port || (url.protocol === 'https:' ? '443' : url.protocol === 'http:' ? '80' : '')
  return port ? `${url.hostname}:${port}` : url.hostname
}

// The line under the name: "@user · 心情 😄 · note", or the unrecorded mood.
export function profileLine(profile, accountLabel, mood, note) {
  const user = `@${accountName(profile, accountLabel)}`
  if (!mood) return `${user} · 未记录心情`
  return note ? `${user} · 心情 ${mood} · ${note}` : `${user} · 心情 ${mood}`
}

export function qrUploadError(err) {
  return err instanceof Error ? `上传失败：${err.message}` : '上传失败：网络异常或登录已过期'
}

export const pingOkText = (ms) => `连接正常（${ms} ms）`
export const PING_FAILED_TEXT = '连接失败：无法访问服务器，请检查网络'
export const isPingOk = (line) => typeof line === 'string' && line.startsWith('连接正常')

const CHECK_FAILED_TEXTS = Object.freeze({
  network: '检查失败：网络错误，请稍后重试',
  unsupported: '检查失败：此版本不支持应用内更新',
  other: '检查失败：无法读取更新信息，请稍后重试',
})
// The manual check's message for a failure of `reason` (see checkFailureReason).
export const checkFailedText = (reason) => CHECK_FAILED_TEXTS[reason] ?? CHECK_FAILED_TEXTS.other

export const versionText = (version) => `v${version} build ${BUILD_NUMBER}`

export function footerText(version, buildDate) {
  return `${versionText(version)} · 构建于 ${buildDate} · 提醒机制：桌面端每 60 秒轮询到期提醒，弹系统通知后标记已推（多端不重复弹）。`
}

// The note a mood pick is saved with: the typed one, else the stored one, trimmed.
export function noteForPick(noteInput, storedNote) {
  return (text(noteInput) || text(storedNote)).trim()
}

// Pictures from the server are shown only as inline image data.
export function imageDataOrEmpty(value) {
  return typeof value === 'string' && /^data:image\//i.test(value) ? value : ''
}

// The profile as the store keeps it; an answer that is no record keeps what was there.
export function profileFrom(answer, previous) {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return previous
  return { username: text(answer.username), nickname: text(answer.nickname), avatar: text(answer.avatar) }
}
