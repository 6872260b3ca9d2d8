// Typing along: the cat behind its keyboard striking a key for every letter typed, the lit key
// cap, the characters floating beside it, the lean towards the side in use, the rest after a quiet
// spell, and starting the native key watch.
//
// What the engine (createPetEngine) does with it:
// - once, after its record and operations exist:
//     const typing = createTyping({ pet, now, invoke: deps.invoke, log, isTypingOn: deps.isTypingOn,
//       ops: { setState, resizeKeepingBottom, wakePet, moveWindow, scheduleSavePosition,
//              placeOverSitPosition, scaleFactor: () => win.scaleFactor(), pounce(x, y) {} } })
//   isTypingOn is isCatTypingOn of core/petSettings.js; pounce (canvas px) is the Qelu's, optional.
// - mount: `tidlo-key` goes to typing.onKeyEvent, in place of its own onKey (it wakes a sleeping
//   cat and restarts the idle clock itself); `tidlo-cat-typing-changed` to typing.onTypingChanged;
//   last of all typing.startWatch().
// - petTick: typing.tick(t) right after the state's own step; it steps typing and rest itself.
// - the end of a clip (finishClip): typing.clipEnded().
// - drawing: typing and rest are drawn by drawTyping(ctx, pet, pet.typing, t) of
//   petTypingDraw.js (false: no keyboard in the pack, draw the sit picture), with
//   typingFrameKey(pet, t) as their frame key.
// - unmount: typing.stop().
// Its own record lives on pet.typing; of the engine's record it changes the state only through
// ops.setState, and frame, stateStart, clip and lastActivity directly.
import { SHEET_SCALE, SIT_SIZE, TYPING_SIZE } from './petGeometry.js'

export const REPEAT_MS = 150
export const QUEUE_MAX = 4
export const FLOATING_MAX = 24
export const FLOAT_MS = 2200
export const HIGHLIGHT_MS = 150
export const STRIKE_HIGHLIGHT_MS = 140
export const RELEASE_HIGHLIGHT_MS = 60
export const LEAN_MS = 1400
export const ENTRY_CELL_MS = 70
export const REST_CELL_MS = 80
export const QUIET_MS = 15000
export const TYPING_BOUND_MS = 30 * 60 * 1000
export const WATCH_RETRY_MS = 3000
export const WATCH_ATTEMPTS = 4
export const GESTURE_WINDOW_MS = 2500
export const LEAN_ANGLE = 0.09
// What a key from outside the main window's own fields floats as: the watch sees every program,
// password prompts included.
export const HIDDEN_CHAR = '•'

const ENTRY_CELLS = Object.freeze([21, 20, 19, 18])
const REST_CELLS = Object.freeze([18, 19, 20, 21])
const LEFT_CELLS = Object.freeze([1, 2, 3, 4, 5, 6])
const RIGHT_CELLS = Object.freeze([7, 8, 9, 10, 11, 0])
const WATCH_ANSWERS = new Set(['ok', 'off', 'denied'])
const ROAMING = new Set(['walk', 'stroll', 'flyaround'])
const LETTER = /^[A-Z]$/

export const PUNCTUATION = Object.freeze([';', '=', ',', '-', '.', '/', '`', '[', '\\', ']', "'"])
const LETTERS = Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i))
const DIGITS = Array.from({ length: 10 }, (_, i) => String(i))
// The ids the typing logic handles; "Esc" and "Mouse" only wake the cat.
export const ACCEPTED_KEYS = new Set([...LETTERS, ...DIGITS, 'Space', 'Enter', 'Backspace', 'Tab', ...PUNCTUATION])

const NAMED_CHARS = Object.freeze({ Space: ' ', Enter: '⏎', Backspace: '⌫', Tab: '⇥' })
const SHIFTED = Object.freeze({
  1: '!',
  2: '@',
  3: '#',
  4: '$',
  5: '%',
  6: '^',
  7: '&',
  8: '*',
  9: '(',
  0: ')',
  ';': ':',
  '=': '+',
  ',': '<',
  '-': '_',
  '.': '>',
  '/': '?',
  '`': '~',
  '[': '{',
  '\\': '|',
  ']': '}',
  "'": '"',
})
const LEFT_HAND = new Set([...'QWERTASDFGZXCVB12345`', 'Tab'])

export const isLetter = (id) => LETTER.test(id)
export const isLeftHandKey = (id) => LEFT_HAND.has(id)

// What a key shows when it floats; null for keys that show nothing.
export function keyChar(id, shift, caps) {
  if (isLetter(id)) return Boolean(shift) !== Boolean(caps) ? id : id.toLowerCase()
  if (id in NAMED_CHARS) return NAMED_CHARS[id]
  if (!ACCEPTED_KEYS.has(id)) return null
  return shift ? SHIFTED[id] : id
}

const capTables = new WeakMap()

// The pack's key caps by id, read once per pack.
function capsOf(pack) {
  if (!pack) return null
  let table = capTables.get(pack)
  if (!table) {
    table = new Map()
    for (const key of Array.isArray(pack.keys) ? pack.keys : []) {
      const cap = key?.cap
      if (typeof key?.id === 'string' && Array.isArray(cap) && cap.length === 4 && cap.every(Number.isFinite))
        table.set(key.id, cap)
    }
    capTables.set(pack, table)
  }
  return table
}

// The cap's centre as a share of the keyboard picture (cx, cy in 0..1), or null without a cap.
export function capCentre(pack, id) {
  const cap = capsOf(pack)?.get(id)
  const kb = pack?.manifest?.keyboard
  if (!cap || !(kb?.w > 0) || !(kb?.h > 0)) return null
  return { cx: (cap[0] + cap[2] / 2) / kb.w, cy: (cap[1] + cap[3] / 2) / kb.h, cap }
}

// Where the keyboard is drawn on a canvas of w × h CSS px, or null before a pack with a keyboard
// and a typing atlas is there.
export function keyboardLayout(pack, canvas) {
  const kb = pack?.manifest?.keyboard
  const atlas = pack?.manifest?.cat?.type
  const kbd = atlas?.kbd
  if (!(kb?.w > 0) || !(kb?.h > 0) || !(kbd?.w > 0) || !canvas) return null
  const kw = kbd.w * SHEET_SCALE
  const kh = (kb.h * kw) / kb.w
  const x0 = canvas.w / 2
  const y0 = canvas.h - 6
  const yk = y0 - kh
  return {
    x0,
    y0,
    yk,
    kw,
    kh,
    kx: x0 + (Number(kbd.dx) || 0) * SHEET_SCALE,
    ky: yk + (Number(kbd.dy) || 0) * SHEET_SCALE,
  }
}

const cut = (err, max) => String(err?.message ?? err).slice(0, max)

function emptyRecord() {
  return {
    queue: [],
    strike: null,
    entryStart: 0,
    typingStart: 0,
    lastKey: 0,
    restStart: 0,
    highlight: { id: null, until: 0 },
    alternation: 0,
    lean: { side: 0, until: 0, angle: 0 },
    shift: { side: 0, value: 0 },
    gesture: { cell: 0, until: 0, recent: [], burst: false },
    floating: [],
    lastPress: { id: null, at: -Infinity, fromPage: false, float: null },
  }
}

export function createTyping({ pet, ops, now = () => Date.now(), invoke, log, isTypingOn }) {
  const record = emptyRecord()
  pet.typing = record
  let keyLogged = false
  let monitoringOpened = false
  let retryTimer = null
  let stopped = false

  const inTyping = () => pet.state === 'typing' || pet.state === 'rest'

  function light(id, until) {
    record.highlight.id = id
    record.highlight.until = until
  }

  function toSit() {
    ops.setState('sit')
    pet.frame = 0
    pet.clip = null
    record.strike = null
    record.entryStart = 0
    return ops.resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
  }

  // Receiving a key event

  function onKeyEvent(payload) {
    if (!payload || typeof payload !== 'object' || typeof payload.id !== 'string') return
    const t = now()
    const { id } = payload
    const down = payload.down === true
    if (down) {
      if (pet.state === 'sleep') ops.wakePet()
      pet.lastActivity = t
    }
    if (!ACCEPTED_KEYS.has(id) || !isTypingOn()) return
    if (down) {
      // The main window's keys come twice, from its forwarder and from the watch: the second
      // press neither strikes nor floats.
      const shift = payload.shift === true
      const capsLock = payload.caps === true
      const fromPage = payload.source === 'page'
      const last = record.lastPress
      if (last.id === id && t - last.at < REPEAT_MS) {
        // the watch is usually first; the forwarder's copy of the same key may show what it is
        if (fromPage && last.float && !last.fromPage) {
          last.float.character = keyChar(id, shift, capsLock)
          last.fromPage = true
        }
        return
      }
      record.lastPress = { id, at: t, fromPage, float: floatTypedChar(id, shift, capsLock, fromPage, t) }
      if (!keyLogged) {
        keyLogged = true
        log.info('[cat] 收到全局按键', { mode: pet.state })
      }
    }
    onPetKey(id, down, t)
  }

  // A roam, a doze or a clip gives way to the keyboard.
  function bringBack() {
    const state = pet.state
    if (state === 'walk') {
      const walk = pet.walk
      ops.setState('sit')
      pet.frame = 0
      if (walk?.moving) ops.moveWindow(walk.x0, walk.y0)
      ops.resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    } else if (state === 'stroll') {
      ops.setState('sit')
      ops.resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
      ops.scheduleSavePosition()
    } else if (state === 'flyaround') {
      ops.setState('sit')
      ops.resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    } else if (state === 'doze' || state === 'petclip' || state === 'landing') {
      pet.clip = null
      ops.setState('sit')
      pet.frame = 0
      ops.resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    }
  }

  function onPetKey(id, down, t = now()) {
    if (pet.menu?.open) return
    if (!down) {
      if (record.highlight.id === id) record.highlight.until = t + RELEASE_HIGHLIGHT_MS
      return
    }
    pet.lastActivity = t
    record.lastKey = t
    const fromRoam = ROAMING.has(pet.state)
    bringBack()
    const letter = isLetter(id)
    if (pet.state === 'wake') {
      if (record.queue.length < QUEUE_MAX) record.queue.push(id)
      return
    }
    if (pet.state === 'lift') ops.setState('sit')
    if (pet.state === 'sit') enterTyping(fromRoam, t)
    else if (pet.state === 'rest') {
      ops.setState('typing')
      record.entryStart = t
      pet.frame = ENTRY_CELLS[0]
      ops.resizeKeepingBottom(TYPING_SIZE.width, TYPING_SIZE.height)
    }
    light(id, t + HIGHLIGHT_MS)
    if (letter) {
      if (record.queue.length < QUEUE_MAX) record.queue.push(id)
      petGesture(id, t)
    }
    const centre = capCentre(pet.pack, id)
    if (centre) {
      if (letter) record.lean.side = centre.cx < 0.5 ? -1 : 1
      const rect = pet.state === 'typing' ? keyboardRect() : null
      if (rect) ops.pounce?.(rect.x + centre.cx * rect.width, rect.y + centre.cy * rect.height)
    }
    if (letter) record.lean.until = t + LEAN_MS
  }

  function enterTyping(fromRoam, t = now()) {
    if (inTyping()) return
    ops.setState('typing')
    pet.stateStart = t
    record.typingStart = t
    record.lastKey = t
    record.entryStart = t
    pet.frame = ENTRY_CELLS[0]
    record.gesture.cell = 0
    record.gesture.until = 0
    record.gesture.recent = []
    log.info('[cat] 进入敲键模式', { w: TYPING_SIZE.width, h: TYPING_SIZE.height, fromRoam })
    const resized = ops.resizeKeepingBottom(TYPING_SIZE.width, TYPING_SIZE.height)
    if (!fromRoam) return
    // back over the place the cat sat before it went off, once the window has its new size
    Promise.resolve(resized)
      .then(async () => {
        if (!inTyping()) return
        const f = await ops.scaleFactor()
        if (inTyping()) await ops.placeOverSitPosition(TYPING_SIZE.width, TYPING_SIZE.height, f)
      })
      .catch(() => {})
  }

  // Strikes and gestures

  function gestureFrame(t) {
    return t < record.gesture.until ? record.gesture.cell : 0
  }

  function petGesture(id, t) {
    const g = record.gesture
    g.recent = g.recent.filter((at) => t - at <= GESTURE_WINDOW_MS)
    g.recent.push(t)
    if (g.recent.length >= 6) {
      g.burst = !g.burst
      g.cell = g.burst ? 14 : 16
      g.until = t + 1400
      g.recent = []
      return
    }
    const centre = capCentre(pet.pack, id)
    if (centre) {
      g.cell = centre.cx < 0.5 ? 12 : 15
      g.until = t + 700
    } else if (g.recent.length >= 3) {
      g.cell = 13
      g.until = t + 900
    }
  }

  function strikeNextKey(t) {
    if (record.strike || pet.state !== 'typing') return
    const id = record.queue.shift()
    if (id === undefined) return
    const centre = capCentre(pet.pack, id)
    let left
    if (centre) left = centre.cx < 0.5
    else {
      // keys without a cap take turns, the right paw first
      record.alternation = record.alternation === 0 ? 1 : 0
      left = record.alternation === 0
    }
    const cells = left ? LEFT_CELLS : RIGHT_CELLS
    record.strike = { cells, start: t, ms: record.queue.length > 0 ? 26 : 42 }
    light(id, t + STRIKE_HIGHLIGHT_MS)
    pet.frame = cells[0]
  }

  function typingStep(t) {
    if (record.entryStart) {
      const i = Math.floor((t - record.entryStart) / ENTRY_CELL_MS)
      if (i < ENTRY_CELLS.length) pet.frame = ENTRY_CELLS[Math.max(0, i)]
      else {
        record.entryStart = 0
        pet.frame = gestureFrame(t)
      }
    } else if (record.strike) {
      const { cells, start, ms } = record.strike
      pet.frame = cells[Math.min(cells.length - 1, Math.max(0, Math.floor((t - start) / ms)))]
      if (t - start >= cells.length * ms) {
        record.strike = null
        pet.frame = gestureFrame(t)
      }
    } else {
      pet.frame = gestureFrame(t)
      strikeNextKey(t)
    }
    if (!record.entryStart && !record.strike && record.queue.length === 0 && t - record.lastKey > QUIET_MS) {
      ops.setState('rest')
      pet.stateStart = t
      record.restStart = t
      pet.frame = REST_CELLS[0]
    }
  }

  function restStep(t) {
    const i = Math.floor((t - record.restStart) / REST_CELL_MS)
    if (i < REST_CELLS.length) pet.frame = REST_CELLS[Math.max(0, i)]
    else toSit()
  }

  // Floating characters

  function floatTypedChar(id, shift, capsLock, fromPage, t = now()) {
    const shown = keyChar(id, shift, capsLock)
    if (shown === null) return null
    const side = isLeftHandKey(id) ? -1 : 1
    const entry = { character: fromPage ? shown : HIDDEN_CHAR, until: t + FLOAT_MS, left: side === -1 }
    record.floating.push(entry)
    if (record.floating.length > FLOATING_MAX) record.floating.splice(0, record.floating.length - FLOATING_MAX)
    record.shift.side = side
    return entry
  }

  // The tick

  function tick(t = now()) {
    if (pet.state === 'typing') typingStep(t)
    else if (pet.state === 'rest') restStep(t)
    if (record.highlight.id !== null && t >= record.highlight.until) record.highlight.id = null
    if (pet.state === 'typing' && t - record.typingStart > TYPING_BOUND_MS) toSit()
    if (record.floating.length > 0 && record.floating[0].until <= t)
      record.floating = record.floating.filter((f) => f.until > t)
    const lean = record.lean
    const target = pet.state === 'typing' && t < lean.until ? lean.side * LEAN_ANGLE : 0
    lean.angle += (target - lean.angle) * 0.18
    record.shift.value += (record.shift.side - record.shift.value) * 0.16
  }

  function clipEnded() {
    record.shift.side = 0
  }

  function keyboardRect() {
    const layout = keyboardLayout(pet.pack, pet.canvas)
    if (!layout) return null
    return { x: layout.kx, y: layout.ky, width: layout.kw, height: layout.kh }
  }

  // The typing-along switch and the key watch

  async function onTypingChanged(on) {
    if (on === true) {
      try {
        const status = await invoke('cat_watch_set_enabled', { enabled: true })
        log.info('[cat] 打字陪敲开启', { status })
      } catch {
        // keys typed into the main window still come through its forwarder
      }
      return
    }
    if (on !== false) return
    record.queue = []
    record.floating = []
    record.highlight.id = null
    toSit()
  }

  async function openInputMonitoringOnce() {
    if (monitoringOpened) return
    monitoringOpened = true
    try {
      await invoke('open_input_monitoring')
      log.info('[cat] 输入监控未授权，已打开系统设置')
    } catch {
      // nothing more to do without the settings
    }
  }

  async function startWatch(attempt = 0) {
    if (stopped) return
    const typing = isTypingOn()
    let failure
    try {
      const status = await invoke('cat_watch_set_enabled', { enabled: typing })
      if (stopped) return
      log.info('[cat] 全局监听已启动', { status, typing, attempt })
      if (WATCH_ANSWERS.has(status)) {
        if (status === 'denied' && typing) await openInputMonitoringOnce()
        return
      }
      failure = `status=${status}`
    } catch (err) {
      if (stopped) return
      failure = cut(err, 120)
    }
    log.warn('[cat] 全局监听启动失败', `${failure.slice(0, 120)} attempt=${attempt}`)
    if (attempt >= WATCH_ATTEMPTS - 1) return
    retryTimer = setTimeout(() => {
      retryTimer = null
      startWatch(attempt + 1)
    }, WATCH_RETRY_MS)
  }

  function stop() {
    stopped = true
    if (retryTimer !== null) clearTimeout(retryTimer)
    retryTimer = null
  }

  return {
    record,
    onKeyEvent,
    onPetKey,
    enterTyping,
    tick,
    clipEnded,
    keyboardRect,
    onTypingChanged,
    startWatch,
    openInputMonitoringOnce,
    stop,
  }
}
