// The events the windows' pages send each other, the popover handshake built on them, and sends
// that never fail their callers.
import { isAppShell } from '../framework/core.js'
import { emit, emitTo, listen } from '../framework/event.js'
import { WebviewWindow } from '../framework/webviewWindow.js'
import { attempt } from './attempt.js'
import { normalizeItem } from './items.js'

// Payload kinds: what a receiver can count on once onPageEvent has let an event through.
const PAYLOAD_CHECKS = {
  none: () => ({ ok: true, value: undefined }),
  item: (p) => {
    const item = normalizeItem(p)
    return item ? { ok: true, value: item } : { ok: false }
  },
  text: (p) => (typeof p === 'string' ? { ok: true, value: p } : { ok: false }),
  boolean: (p) => (typeof p === 'boolean' ? { ok: true, value: p } : { ok: false }),
  record: (p) => (p !== null && typeof p === 'object' && !Array.isArray(p) ? { ok: true, value: p } : { ok: false }),
  any: (p) => ({ ok: true, value: p }),
}

// The register: event → how it travels and what it carries.
export const PAGE_EVENTS = Object.freeze({
  'tidlo-refresh': { to: 'broadcast', payload: 'none' },
  'tidlo-auth-refresh-request': { to: 'main', payload: 'none' },
  'tidlo-login': { to: 'float', payload: 'none' },
  'tidlo-logout': { to: 'float', payload: 'none' },
  'datepop-ready': { to: 'broadcast', payload: 'none' },
  'datepop-ping': { to: 'datepop', payload: 'none' },
  'tidlo-datepop-open': { to: 'datepop', payload: 'record' },
  'tidlo-datepop-saved': { to: 'broadcast', payload: 'item' },
  'tidlo-datepop-closed': { to: 'origin', payload: 'none' },
  'tidlo-remote-toast': { to: 'origin', payload: 'text' },
  'editpop-ready': { to: 'broadcast', payload: 'none' },
  'editpop-ping': { to: 'editpop', payload: 'none' },
  'tidlo-editpop-open': { to: 'editpop', payload: 'record' },
  'tidlo-editpop-saved': { to: 'broadcast', payload: 'item' },
  'tidlo-editpop-closed': { to: 'origin', payload: 'none' },
  'tidlo-item-created': { to: 'broadcast', payload: 'item' },
  'tidlo-open-settings': { to: 'main', payload: 'none' },
  'float-visibility': { to: 'main', payload: 'boolean' },
  'float-bg-changed': { to: 'broadcast', payload: 'none' },
  'tidlo-bg-targets-changed': { to: 'broadcast', payload: 'none' },
  'tidlo-cat-skin-changed': { to: 'broadcast', payload: 'boolean' },
  'tidlo-cat-typing-changed': { to: 'broadcast', payload: 'boolean' },
  'tidlo-cat-pack-updated': { to: 'broadcast', payload: 'none' },
  'tidlo-key': { to: 'broadcast', payload: 'record' },
  'cat-menu-action': { to: 'broadcast', payload: 'text' },
  // each one by label to the companion it is meant for; only the hide goes to the spare one too
  'tidlo-qel-home': { to: ['qel1', 'qel2'], payload: 'record' },
  'tidlo-qel-pounce': { to: ['qel1', 'qel2'], payload: 'record' },
  'tidlo-qel-hide': { to: ['qel1', 'qel2', 'qel3'], payload: 'none' },
})

// Checks a payload against the register; events outside it pass unchanged.
export function checkPayload(event, payload) {
  const entry = PAGE_EVENTS[event]
  return (PAYLOAD_CHECKS[entry?.payload] ?? PAYLOAD_CHECKS.any)(payload)
}

// Sends resolve once handed over, whatever happened; outside the app they do nothing.
export async function broadcast(event, payload) {
  if (!isAppShell()) return
  try {
    await emit(event, payload)
  } catch {
    // an event nobody could take is simply lost
  }
}

export async function sendTo(label, event, payload) {
  if (!isAppShell() || typeof label !== 'string' || !label) return
  try {
    await emitTo(label, event, payload)
  } catch {
    // as above
  }
}

// Listens for the page's lifetime. A payload that does not fit the register is dropped, and a
// failing handler stays inside. Resolves with the function that stops listening (a no-op when
// the listener could not be installed).
export async function onPageEvent(event, handler) {
  if (!isAppShell()) return () => {}
  try {
    return await listen(event, (e) => {
      const checked = checkPayload(event, e?.payload)
      if (!checked.ok) return
      // One receiver's fault stays with it.
      attempt(() => handler(checked.value))
    })
  } catch {
    return () => {}
  }
}

// Popover handshake

export const POPOVERS = Object.freeze(['datepop', 'editpop'])
export const POPOVER_WAIT_MS = 500
export const POPOVER_POLL_MS = 25

const readyEvent = (label) => `${label}-ready`
const pingEvent = (label) => `${label}-ping`
export const openEvent = (label) => `tidlo-${label}-open`
export const savedEvent = (label) => `tidlo-${label}-saved`
export const closedEvent = (label) => `tidlo-${label}-closed`

const launchers = new Map()

function launcher(label) {
  let state = launchers.get(label)
  if (!state) {
    state = { ready: false, listening: null }
    launchers.set(label, state)
  }
  return state
}

export function isPopoverReady(label) {
  return launcher(label).ready
}

// The launcher's ready flag; set when the popover says so, never reset. Installed once per page.
export function listenPopoverReady(label) {
  const state = launcher(label)
  state.listening ??= onPageEvent(readyEvent(label), () => {
    state.ready = true
  })
  return state.listening
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// True at once when ready; otherwise pings once and checks every 25 ms until ready (true) or
// until more than `timeoutMs` have passed (false).
export async function waitPopoverReady(label, timeoutMs = POPOVER_WAIT_MS) {
  const state = launcher(label)
  if (state.ready) return true
  const started = Date.now()
  sendTo(label, pingEvent(label))
  for (;;) {
    await sleep(POPOVER_POLL_MS)
    if (state.ready) return true
    if (Date.now() - started > timeoutMs) return false
  }
}

// Sends the open request; answers false when the popover window does not exist.
export async function openPopover(label, request) {
  if (!isAppShell()) return false
  let win = null
  try {
    win = await WebviewWindow.getByLabel(label)
  } catch {
    win = null
  }
  if (!win) return false
  if (!launcher(label).ready) await waitPopoverReady(label, POPOVER_WAIT_MS)
  await sendTo(label, openEvent(label), request)
  return true
}

// The popover's side: answer every ping, then say once that the listeners are in place.
export async function announcePopoverReady(label) {
  await onPageEvent(pingEvent(label), () => broadcast(readyEvent(label)))
  await broadcast(readyEvent(label))
}

export function notifyPopoverSaved(label, item) {
  return broadcast(savedEvent(label), item)
}

export function notifyPopoverClosed(label, origin) {
  return sendTo(origin, closedEvent(label))
}

export function sendRemoteToast(origin, text) {
  return sendTo(origin, 'tidlo-remote-toast', String(text ?? ''))
}

export const listenDatepopReady = () => listenPopoverReady('datepop')
export const waitDatepopReady = (timeoutMs) => waitPopoverReady('datepop', timeoutMs)
export const listenEditpopReady = () => listenPopoverReady('editpop')
export const waitEditpopReady = (timeoutMs) => waitPopoverReady('editpop', timeoutMs)

// Back to a fresh page's launchers; for tests.
export function resetPopoverLaunchers() {
  launchers.clear()
}
