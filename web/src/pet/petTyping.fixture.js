// For the typing-along tests: a pack with a keyboard and a typing atlas, an engine record, the
// engine operations as recorders, a clock the test moves, and a 2-D context that records where
// things land.
import { vi } from 'vitest'
import { createTyping } from './petTyping.js'

export const T0 = 1_700_000_000_000

// Caps on a 600 × 220 keyboard picture: A, S, Z and 1 in its left half, K, L and Space's centre in
// its right half; Q, W, E and the rest have none.
export const CAPS = Object.freeze({
  A: [60, 90, 34, 34],
  S: [98, 90, 34, 34],
  Z: [100, 150, 10, 34],
  1: [52, 14, 34, 34],
  K: [362, 90, 34, 34],
  L: [400, 90, 34, 34],
  Space: [200, 180, 220, 34],
})

export function typingPack({ layer, keys = CAPS, kbd = { w: 420, dx: -210, dy: 0 } } = {}) {
  const type = { file: 'type.png', fw: 300, fh: 300, cols: 11, n: 22, ax: 150, ay: 262, kbd }
  if (layer !== undefined) type.layer = layer
  return {
    manifest: {
      version: 3,
      keyboard: { file: 'keyboard.png', keys: 'keyboard_keys.json', w: 600, h: 220 },
      cat: { sit: { file: 'cat_sit.png', w: 247, h: 300 }, type },
    },
    images: { 'type.png': { name: 'type.png' }, 'keyboard.png': { name: 'keyboard.png' } },
    keys: Object.entries(keys).map(([id, cap]) => ({ id, cap })),
  }
}

// The engine's record as far as typing along reads and writes it.
export function petRecord({ state = 'sit', pack = typingPack(), canvas = { w: 196, h: 186 } } = {}) {
  return {
    state,
    frame: 0,
    stateStart: T0,
    canvas: { ...canvas },
    pack,
    clip: null,
    walk: null,
    stroll: null,
    flight: null,
    menu: { open: false, page: 'main', saved: null },
    lastActivity: T0 - 60_000,
    sitPos: { x: 1000, y: 800 },
  }
}

// `answers`: what each invoke answers in turn (an Error is thrown); later calls answer "ok".
export function makeTyping({ state, pack, typingOn = true, answers = [], scale = 1 } = {}) {
  let t = T0
  const pet = petRecord({ state, pack })
  const logs = []
  const invokes = []
  const sizes = []
  const queue = [...answers]
  const setting = { on: typingOn }
  const ops = {
    setState: vi.fn((next) => {
      // as the engine's: a state that does not continue a roam drops its record
      if (next !== 'walk') pet.walk = null
      if (next !== 'stroll') pet.stroll = null
      if (next !== 'flyaround') pet.flight = null
      pet.state = next
    }),
    resizeKeepingBottom: vi.fn((width, height) => {
      sizes.push(`${width}x${height}`)
      pet.canvas = { w: width, h: height }
      return Promise.resolve()
    }),
    wakePet: vi.fn(() => {
      pet.state = 'wake'
      pet.lastActivity = t
    }),
    moveWindow: vi.fn(() => Promise.resolve()),
    scheduleSavePosition: vi.fn(),
    placeOverSitPosition: vi.fn(() => Promise.resolve()),
    scaleFactor: vi.fn(async () => scale),
    pounce: vi.fn(),
  }
  const invoke = vi.fn(async (cmd, args) => {
    invokes.push(args === undefined ? [cmd] : [cmd, args])
    const answer = queue.length > 0 ? queue.shift() : 'ok'
    if (answer instanceof Error) throw answer
    return answer
  })
  const log = {
    info: (message, detail) => logs.push(['INFO', message, detail]),
    warn: (message, detail) => logs.push(['WARN', message, detail]),
  }
  const typing = createTyping({ pet, ops, now: () => t, invoke, log, isTypingOn: () => setting.on })
  const h = {
    typing,
    record: typing.record,
    pet,
    ops,
    logs,
    invokes,
    sizes,
    setting,
    now: () => t,
    at: (ms) => {
      t = T0 + ms
    },
    // a key event as the float page receives it; `source: 'page'` marks the main window's forwarder
    key: (id, { down = true, shift = false, caps = false, source } = {}) => {
      const payload = { id, down, shift, caps }
      if (source !== undefined) payload.source = source
      typing.onKeyEvent(payload)
    },
    press: (id, options) => {
      h.key(id, options)
      h.key(id, { ...options, down: false })
    },
    // the 40 ms tick up to `ms` after T0, recording the cell and state after each tick
    runTo: (ms) => {
      const seen = []
      while (t + 40 <= T0 + ms) {
        t += 40
        typing.tick(t)
        seen.push([t - T0, pet.state, pet.frame])
      }
      return seen
    },
    tickAt: (ms) => {
      t = T0 + ms
      typing.tick(t)
      return pet.frame
    },
    logged: (message) => logs.filter((l) => l[1] === message),
  }
  return h
}

// A context that keeps each drawing call with the transform it was made under.
export function recordingContext() {
  const calls = []
  const stack = []
  let m = [1, 0, 0, 1, 0, 0]
  const mul = ([a, b, c, d, e, f], [a2, b2, c2, d2, e2, f2]) => [
    a * a2 + c * b2,
    b * a2 + d * b2,
    a * c2 + c * d2,
    b * c2 + d * d2,
    a * e2 + c * f2 + e,
    b * e2 + d * f2 + f,
  ]
  let path = []
  const ctx = {
    calls,
    fillStyle: '',
    strokeStyle: '',
    globalAlpha: 1,
    font: '',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    lineWidth: 1,
    save() {
      stack.push({ m, fillStyle: ctx.fillStyle, globalAlpha: ctx.globalAlpha })
    },
    restore() {
      const top = stack.pop()
      m = top.m
      ctx.fillStyle = top.fillStyle
      ctx.globalAlpha = top.globalAlpha
    },
    translate(x, y) {
      m = mul(m, [1, 0, 0, 1, x, y])
    },
    rotate(r) {
      m = mul(m, [Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0])
    },
    clearRect(...args) {
      calls.push({ op: 'clearRect', args })
    },
    beginPath() {
      path = []
    },
    moveTo(x, y) {
      path.push({ x, y })
    },
    arcTo(x1, y1, x2, y2, r) {
      path.push({ x: x1, y: y1, r })
    },
    closePath() {},
    fill() {
      const xs = path.map((p) => p.x)
      const ys = path.map((p) => p.y)
      const left = Math.min(...xs)
      const top = Math.min(...ys)
      calls.push({
        op: 'fill',
        box: [left, top, Math.max(...xs) - left, Math.max(...ys) - top],
        radii: path.filter((p) => p.r !== undefined).map((p) => p.r),
        style: ctx.fillStyle,
        alpha: ctx.globalAlpha,
      })
    },
    drawImage(img, ...args) {
      const [sx, sy, sw, sh, dx, dy, dw, dh] = args.length === 8 ? args : [null, null, null, null, ...args]
      calls.push({
        op: 'drawImage',
        img: img.name,
        src: sx === null ? null : [sx, sy, sw, sh],
        dest: [dx, dy, dw, dh],
        m,
      })
    },
    strokeText(text, x, y) {
      calls.push({ op: 'strokeText', text, x, y, alpha: ctx.globalAlpha, ...textState() })
    },
    fillText(text, x, y) {
      calls.push({ op: 'fillText', text, x, y, alpha: ctx.globalAlpha, ...textState() })
    },
  }
  const textState = () => ({
    align: ctx.textAlign,
    baseline: ctx.textBaseline,
    font: ctx.font,
    lineWidth: ctx.lineWidth,
    stroke: ctx.strokeStyle,
    fill: ctx.fillStyle,
  })
  return ctx
}

// Where a point given in a call's own coordinates lands on the canvas.
export function landing(call, x, y) {
  const [a, b, c, d, e, f] = call.m
  return { x: a * x + c * y + e, y: b * x + d * y + f }
}
