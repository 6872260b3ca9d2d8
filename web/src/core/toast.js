// The window's one toast and one confirm dialog.
import { reactive } from 'vue'

export const TOAST_MS = 3000

export const toastState = reactive({ msg: '', visible: false })

let toastTimer = null

// A new toast replaces the text and shows it for the full 3 s.
export function showToast(text) {
  toastState.msg = text === null || text === undefined ? '' : String(text)
  toastState.visible = true
  if (toastTimer !== null) clearTimeout(toastTimer)
  toastTimer = setTimeout(() => {
    toastTimer = null
    toastState.visible = false
  }, TOAST_MS)
}

export const confirmState = reactive({
  visible: false,
  title: '',
  message: '',
  confirmText: '确定',
  cancelText: '取消',
  danger: false,
})

let pendingAnswer = null

const textOr = (value, fallback) => (typeof value === 'string' && value !== '' ? value : fallback)

// A dialog that is still open when the next question comes is answered "no" first.
export function askConfirm(request = {}) {
  if (pendingAnswer) answerConfirm(false)
  confirmState.title = textOr(request.title, '')
  confirmState.message = textOr(request.message, '')
  confirmState.confirmText = textOr(request.confirmText, '确定')
  confirmState.cancelText = textOr(request.cancelText, '取消')
  confirmState.danger = request.danger === true
  return new Promise((resolve) => {
    pendingAnswer = resolve
    confirmState.visible = true
  })
}

export function answerConfirm(value) {
  const resolve = pendingAnswer
  pendingAnswer = null
  confirmState.visible = false
  resolve?.(value === true)
}

// Back to a fresh page; for tests.
export function resetToastState() {
  if (toastTimer !== null) clearTimeout(toastTimer)
  toastTimer = null
  Object.assign(toastState, { msg: '', visible: false })
  pendingAnswer = null
  Object.assign(confirmState, {
    visible: false,
    title: '',
    message: '',
    confirmText: '确定',
    cancelText: '取消',
    danger: false,
  })
}
