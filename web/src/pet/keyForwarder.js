// The main window's own key presses for the cat's typing along: each physical key's name goes to
// every window, never a key typed into a password field, a field marked data-sensitive, or one
// an input method is still composing.
import { broadcast } from '../core/events.js'
import { isCatTypingOn } from '../core/petSettings.js'
import { isAppShell } from '../framework/core.js'

// Keys named by where they sit, so shifted signs and other layouts give the same name as the
// native watch.
const CODE_NAMES = Object.freeze({
  Space: 'Space',
  Enter: 'Enter',
  Backspace: 'Backspace',
  Tab: 'Tab',
  Semicolon: ';',
  Equal: '=',
  Comma: ',',
  Minus: '-',
  Period: '.',
  Slash: '/',
  Backquote: '`',
  BracketLeft: '[',
  Backslash: '\\',
  BracketRight: ']',
  Quote: "'",
})

export function keyIdFromEvent(event) {
  if (event.metaKey || event.ctrlKey || event.altKey) return null
  const code = typeof event.code === 'string' ? event.code : ''
  const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code)
  if (m) return m[1] ?? m[2]
  return Object.hasOwn(CODE_NAMES, code) ? CODE_NAMES[code] : null
}

function isSensitive(el) {
  if (!el || typeof el !== 'object') return false
  if (el.tagName === 'INPUT' && String(el.type).toLowerCase() === 'password') return true
  return typeof el.closest === 'function' && el.closest('[data-sensitive]') !== null
}

// The payload to send for a page key event, or null when it is not sent.
export function keyPayload(event, down, doc) {
  if (down && event.repeat) return null
  // 229 is what a key press that an input method takes reports
  if (event.isComposing || event.keyCode === 229) return null
  if (isSensitive(event.target) || isSensitive(doc?.activeElement)) return null
  const id = keyIdFromEvent(event)
  if (id === null) return null
  return {
    id,
    down,
    shift: event.shiftKey === true,
    caps: event.getModifierState?.('CapsLock') === true,
    source: 'page',
  }
}

// Listens from start-up on; answers the function that stops listening.
export function startKeyForwarder({
  target = globalThis.window,
  doc = globalThis.document,
  inShell = isAppShell(),
  isTypingOn = isCatTypingOn,
  send = (payload) => broadcast('tidlo-key', payload),
} = {}) {
  if (!inShell || !target) return () => {}
  const forward = (down) => (event) => {
    if (!isTypingOn()) return
    const payload = keyPayload(event, down, doc)
    if (!payload) return
    // a key the other windows miss is simply lost
    try {
      Promise.resolve(send(payload)).catch(() => {})
    } catch {
      // as above
    }
  }
  const onDown = forward(true)
  const onUp = forward(false)
  target.addEventListener('keydown', onDown, true)
  target.addEventListener('keyup', onUp, true)
  return () => {
    target.removeEventListener('keydown', onDown, true)
    target.removeEventListener('keyup', onUp, true)
  }
}
