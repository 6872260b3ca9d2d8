// Rules of the settings cards that reach the desktop shell: log export and upload, the pet switches.
import { errorText } from '../../../core/api.js'

export const DESCRIPTION_MAX = 200

export const EXPORT_FAILED_TEXT = '导出失败'
export const EXPORT_EMPTY_TEXT = '导出失败：无日志或目录不可写'
export const DESCRIPTION_MISSING_TEXT = '请先填写错误说明（遇到了什么问题）'
export const NO_LOGS_TEXT = '本地暂无日志可上传'
export const UPLOAD_FAILED_TEXT = '上传失败，请稍后再试'
export const UPLOAD_CLOSE_MS = 1800

// What an answer of `export_logs` means: the path to reveal (or none) and the toast.
export function exportOutcome(answer) {
  if (typeof answer === 'string' && answer !== '') return { path: answer, toast: `已导出：${answer}` }
  return { path: null, toast: EXPORT_EMPTY_TEXT }
}

export function hasLogText(text) {
  return typeof text === 'string' && text.trim() !== ''
}

export function logFileName(ms) {
  return `tidlo-logs-${ms}.txt`
}

export function platformName(platform) {
  return typeof platform === 'string' && platform !== '' ? platform : 'unknown'
}

// Keeps the description within the limit the text area sets (UTF-16 units, as the field counts).
export function clampDescription(text) {
  const s = typeof text === 'string' ? text : ''
  return s.length > DESCRIPTION_MAX ? s.slice(0, DESCRIPTION_MAX) : s
}

export function uploadedText(answer) {
  const id = answer !== null && typeof answer === 'object' ? answer.id : undefined
  return `已上传（记录 #${id ?? ''}），感谢反馈！`
}

export const uploadFailureText = (err) => errorText(err, UPLOAD_FAILED_TEXT)

// Pet switches. The pet's own modules read the same keys and listen to the same events.
export const CAT_SKIN_KEY = 'tidlo-cat-skin'
export const CAT_TYPING_KEY = 'tidlo-cat-typing'
export const CAT_SKIN_EVENT = 'tidlo-cat-skin-changed'
export const CAT_TYPING_EVENT = 'tidlo-cat-typing-changed'

export const storedFlag = (value) => value === '1'
export const flagText = (on) => (on ? '1' : '0')

export const WATCH_DENIED_TEXT = '打字陪敲等待「输入监控」授权'
export const WATCH_NO_X11_TEXT =
  '在 Linux 上，只有 X11 会话能读取全局按键：没有 X11 显示（例如未启用 XWayland 的 Wayland 会话）时，打字陪敲无法使用。'

// Off macOS there is no access to grant: the watch is denied only where the session has no X11 display.
export function watchDeniedHint(userAgent) {
  return typeof userAgent === 'string' && userAgent.includes('Mac') ? '' : WATCH_NO_X11_TEXT
}

// The watch status from an answer of a watch command; a refusal is `refused`.
export function watchStatus(answer, refused) {
  return typeof answer === 'string' ? answer : refused
}

// Flipping the cat form: the new switches, what to store and announce in order, and whether the
// shell should stop watching keys.
export function flipCatSkin({ catSkin, typing }) {
  const skin = !catSkin
  const writes = [[CAT_SKIN_KEY, flagText(skin)]]
  const events = [[CAT_SKIN_EVENT, skin]]
  let nextTyping = typing
  let stopWatch = false
  if (!skin && typing) {
    nextTyping = false
    writes.push([CAT_TYPING_KEY, '0'])
    events.push([CAT_TYPING_EVENT, false])
    stopWatch = true
  }
  const message = skin ? '已切换为猫形态悬浮球（收起悬浮窗后生效）' : '已恢复渐变球'
  return { catSkin: skin, typing: nextTyping, writes, events, stopWatch, message }
}

// Flipping typing along: typing needs the cat, so turning it on brings the cat form with it.
export function flipTyping({ catSkin, typing }) {
  const on = !typing
  const writes = [[CAT_TYPING_KEY, flagText(on)]]
  const events = []
  let skin = catSkin
  if (on && !catSkin) {
    skin = true
    writes.push([CAT_SKIN_KEY, '1'])
    events.push([CAT_SKIN_EVENT, true])
  }
  events.push([CAT_TYPING_EVENT, on])
  return { catSkin: skin, typing: on, writes, events }
}

export function typingMessage(on, status) {
  if (!on) return '打字陪敲已关闭'
  if (status === 'denied') {
    return '需要「输入监控」权限：到系统设置 → 隐私与安全性 → 输入监控，点「+」选择 /Applications/tidlo-app.app（列表里没有时），勾选后重启应用。'
  }
  if (status === 'ok') return '已开启：在任何软件里打字，猫都会跟着敲键盘'
  return '当前系统不支持全局键盘监听'
}
