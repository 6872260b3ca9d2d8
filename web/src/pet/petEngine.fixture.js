// For the pet engine's tests: a float window that answers like the native one (sizes logical,
// positions physical, a moved event on every position change and resize), a recording canvas, a
// pack, chosen random numbers, and every other collaborator the engine is given.
import { vi } from 'vitest'
import { createPetEngine } from './petEngine.js'
import { typingPack } from './petTyping.fixture.js'
import { getQelSize } from './qelSprites.js'

export const MONITOR = Object.freeze({ x: 0, y: 0, width: 1920, height: 1080 })

export function fakeWindow({ x = 1000, y = 800, width = 196, height = 186, scale = 1, monitor = MONITOR } = {}) {
  const state = { x, y, width, height, scale, monitor, failMoves: false }
  const calls = []
  let moved = null
  const fire = () => moved?.({ x: state.x, y: state.y })
  const port = {
    outerPosition: async () => ({ x: state.x, y: state.y }),
    outerSize: async () => ({
      width: Math.round(state.width * state.scale),
      height: Math.round(state.height * state.scale),
    }),
    scaleFactor: async () => state.scale,
    setSize: async (w, h) => {
      calls.push(['size', w, h])
      state.width = w
      state.height = h
      fire()
    },
    setPosition: async (px, py) => {
      if (state.failMoves) throw new Error('window gone')
      calls.push(['pos', px, py])
      state.x = px
      state.y = py
      fire()
    },
    currentMonitor: async () => state.monitor,
    onMoved: async (handler) => {
      moved = handler
      return () => {
        moved = null
      }
    },
  }
  // The user (or the window manager) moving the window.
  const moveBy = (px, py) => {
    state.x = px
    state.y = py
    fire()
  }
  // The window's bottom centre in physical px.
  const bottomCentre = () => ({ x: state.x + (state.width * state.scale) / 2, y: state.y + state.height * state.scale })
  return { state, calls, port, moveBy, bottomCentre }
}

export function fakeCanvas() {
  const ctx = { setTransform: vi.fn() }
  return { width: 0, height: 0, style: {}, getContext: () => ctx, ctx }
}

const cells = (n, ms) => Array.from({ length: n }, () => ms)

export function fakeManifest({ walk = true, lift = true, sleepchain = true } = {}) {
  const cat = {
    sit: { file: 'cat_sit.png', w: 250, h: 296 },
    blink: { file: 'blink.png', fw: 250, fh: 180, cols: 2 },
  }
  if (walk) cat.walk = { file: 'walk.png', fw: 288, fh: 288, cols: 10, n: 19 }
  if (lift) cat.lift = { file: 'lift.png', fw: 300, fh: 400, cols: 7, n: 14 }
  if (sleepchain) cat.sleepchain = { file: 'sleepchain.png', fw: 360, fh: 192, cols: 8, n: 64, ms: cells(64, 50) }
  return { version: 7, cat, keyboard: { file: 'kbd.png', keys: 'keys.json' } }
}

// The engine's pack with the typing fixture's keyboard, typing atlas and key caps added.
export function keyboardPack(options) {
  const typed = typingPack()
  const manifest = fakeManifest(options)
  manifest.keyboard = typed.manifest.keyboard
  manifest.cat.type = typed.manifest.cat.type
  return { manifest, images: {}, keys: typed.keys }
}

// The companions' windows qel1..qel3 as the engine finds them by label, and what is sent to them.
export function fakeCompanions() {
  const shown = []
  const sent = []
  const windows = {
    get: vi.fn(async (label) => (/^qel[123]$/.test(label) ? { show: async () => shown.push(label) } : null)),
  }
  const send = vi.fn(async (label, event, payload) => sent.push([label, event, payload]))
  return { windows, send, shown, sent, to: (event) => sent.filter((s) => s[1] === event) }
}

// Random numbers in the order given, then 0.5.
export function randomFrom(values) {
  const queue = [...values]
  const random = () => (queue.length > 0 ? queue.shift() : 0.5)
  random.push = (...more) => queue.push(...more)
  return random
}

export function makeEngine({
  window: windowOptions = {},
  manifest = fakeManifest(),
  pack = { manifest, images: {} },
  random = [],
  missingSheets = [],
  cursor = { x: 500, y: 500 },
  invokeFails = [],
  hidden = false,
  typingOn = false,
} = {}) {
  const win = fakeWindow(windowOptions)
  const canvas = fakeCanvas()
  const logs = []
  const invokes = []
  const stored = new Map()
  const emitted = []
  const listeners = new Map()
  const marks = {}
  const view = { states: [], gazes: [], menus: [] }
  const page = { hidden, cursor, visibility: null }
  const rnd = randomFrom(random)
  const missing = new Set(missingSheets)
  const drawPet = vi.fn()
  const qel = { loadQelSprites: vi.fn(async () => true), drawQel: vi.fn() }
  const setting = { typing: typingOn }
  const companions = fakeCompanions()

  const deps = {
    now: () => Date.now(),
    random: rnd,
    win: win.port,
    canvas,
    drawPet,
    devicePixelRatio: () => 1,
    invoke: async (cmd, args) => {
      invokes.push([cmd, args])
      if (invokeFails.includes(cmd)) throw new Error(`${cmd} failed`)
      if (cmd === 'cursor_pos') return page.cursor
      if (cmd === 'cat_watch_set_enabled') return args?.enabled ? 'ok' : 'off'
      return null
    },
    writeKey: (key, value) => stored.set(key, value),
    log: {
      info: (message, detail) => logs.push(['INFO', message, detail]),
      warn: (message, detail) => logs.push(['WARN', message, detail]),
    },
    listen: async (event, handler) => {
      listeners.set(event, handler)
      return () => listeners.delete(event)
    },
    loadPack: vi.fn(async () => pack),
    loadSheet: vi.fn(async (file) => (missing.has(file) ? null : { file })),
    loadImage: vi.fn(async (url) => ({ url })),
    qel,
    qelSize: getQelSize,
    isTypingOn: () => setting.typing,
    windows: companions.windows,
    send: companions.send,
    marks,
    hidden: () => page.hidden,
    onVisibility: (handler) => {
      page.visibility = handler
      return () => (page.visibility = null)
    },
    emit: (name) => emitted.push(name),
    view: {
      state: (s) => view.states.push(s),
      gaze: (g) => view.gazes.push(g),
      menu: (m) => view.menus.push(m),
    },
  }
  const engine = createPetEngine(deps)
  const fire = (event, payload) => listeners.get(event)?.(payload)
  const logged = (message) => logs.filter((l) => l[1] === message)
  return {
    engine,
    pet: engine.pet,
    win,
    canvas,
    logs,
    logged,
    invokes,
    stored,
    emitted,
    listeners,
    marks,
    view,
    page,
    random: rnd,
    deps,
    fire,
    setting,
    companions,
  }
}
