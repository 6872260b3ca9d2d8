// One Qelu companion in its own small window: where its ball rests, its hops and pounces as moves of
// that window, and its picture drawn every frame.
import { smoothstep } from './petGeometry.js'

export const HOP_STEP_MS = 16
export const IDLE_CHECK_MS = 250
export const SQUASH_MS = 140
export const HOME_SLACK_PX = 1.5

const clamp01 = (v) => Math.min(1, Math.max(0, v))

// How long a hop over `distance` px takes and how high it arcs (0: a straight glide).
export function hopPlan(distance, minDuration, minHeight) {
  const duration = Math.max(minDuration, Math.min(720, 260 + 0.85 * distance))
  const arc = minHeight > 0 ? Math.max(minHeight, Math.min(72, 8 + 0.28 * distance)) : 0
  return { duration, arc }
}

// The companion's number: the digits in its window label, 1 when it has none.
export function qelIndex(label) {
  const m = /\d+/.exec(String(label ?? ''))
  return m ? Number(m[0]) : 1
}

// A home or pounce payload this companion acts on: its point, or null when it is meant for another
// companion or carries no usable point.
export function pointFor(payload, index) {
  if (payload === null || typeof payload !== 'object') return null
  const { x, y, idx } = payload
  if (idx !== undefined && idx !== null && Number(idx) !== index) return null
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null
  return { x, y }
}

// The picture of the moment: open eyes flicker after a pounce, a blink now and then otherwise.
export function spriteAt(now, fastEyesUntil) {
  if (now < fastEyesUntil) return Math.floor(now / 90) % 2 === 0 ? 'open1' : 'open2'
  return Math.floor(now / 200) % 12 === 0 ? 'eyes2' : 'eyes1'
}

// How far the ball is lifted (px) and how it is stretched in flight or squashed on landing.
export function ballPose(now, { bobUntil, hopStart, hopDuration, squashUntil }) {
  const bob = now < bobUntil ? Math.sin(((bobUntil - now) / 260) * Math.PI) * 8 : 0
  if (hopDuration > 0 && now - hopStart < hopDuration) {
    const s = Math.sin(Math.PI * clamp01((now - hopStart) / hopDuration))
    return { bob, sx: 1 - 0.09 * s, sy: 1 + 0.14 * s }
  }
  if (now < squashUntil) {
    const t = Math.max(0, (squashUntil - now) / SQUASH_MS)
    return { bob, sx: 1 + 0.18 * t, sy: 1 - 0.2 * t }
  }
  return { bob, sx: 1, sy: 1 }
}

/**
 * deps: now() (monotonic ms), random(), timers {setTimeout, clearTimeout, setInterval, clearInterval},
 * frames {request, cancel}, win {label, scaleFactor(), innerSize() (physical), setPosition(x, y)
 * (physical), hide()}, listen(event, handler) → stop function, sprites {loadQelSprites, drawQel},
 * qelSize(), canvas, devicePixelRatio(), viewport() (the page's size, for a canvas not laid out yet).
 */
export function createQelCompanion(deps) {
  const { now, random, timers, frames, win, sprites, canvas } = deps
  const index = qelIndex(win.label)

  const s = {
    loaded: false,
    visible: false,
    home: null,
    topLeft: null,
    centre: null,
    bobUntil: 0,
    fastEyesUntil: 0,
    hopStart: 0,
    hopDuration: 0,
    squashUntil: 0,
    nextIdleAt: 0,
  }
  let alive = false
  let frame = null
  let hopTimer = null
  let idleTimer = null
  // Every hop and every stop takes a new number; what waits on a hop goes on only while it is the last.
  let hopGen = 0
  let dropHop = null
  const stops = []

  async function windowSize() {
    const f = await win.scaleFactor()
    const cw = canvas?.clientWidth ?? 0
    const ch = canvas?.clientHeight ?? 0
    if (cw > 0 && ch > 0) return { w: cw * f, h: ch * f }
    const inner = await win.innerSize()
    return { w: inner.width, h: inner.height }
  }

  function stopHop() {
    hopGen++
    if (hopTimer !== null) timers.clearInterval(hopTimer)
    hopTimer = null
    const drop = dropHop
    dropHop = null
    drop?.()
  }

  function remember(x, y, size) {
    s.topLeft = { x, y }
    s.centre = { x: x + size.w / 2, y: y + size.h / 2 }
  }

  async function placeAt(x, y) {
    try {
      const size = await windowSize()
      const left = Math.round(x - size.w / 2)
      const top = Math.round(y - size.h / 2)
      await win.setPosition(left, top)
      s.topLeft = { x: left, y: top }
      s.centre = { x, y }
    } catch {
      // the window stays where it is
    }
  }

  // Resolves true when the hop arrived, false when it was stopped, replaced or failed.
  async function hopTo(x, y, minDuration, minHeight) {
    stopHop()
    const gen = hopGen
    if (!s.topLeft) {
      await placeAt(x, y)
      return gen === hopGen
    }
    let size
    try {
      size = await windowSize()
    } catch {
      return false
    }
    if (gen !== hopGen) return false
    const from = s.topLeft
    const to = { x: Math.round(x - size.w / 2), y: Math.round(y - size.h / 2) }
    const { duration, arc } = hopPlan(Math.hypot(to.x - from.x, to.y - from.y), minDuration, minHeight)
    s.hopStart = now()
    s.hopDuration = duration
    return new Promise((resolve) => {
      dropHop = () => resolve(false)
      const finish = (arrived) => {
        if (gen !== hopGen) return
        timers.clearInterval(hopTimer)
        hopTimer = null
        dropHop = null
        resolve(arrived)
      }
      hopTimer = timers.setInterval(() => {
        if (gen !== hopGen) return
        const t = now()
        const p = Math.min(1, (t - s.hopStart) / duration)
        const e = smoothstep(p)
        const lift = arc * 4 * p * (1 - p)
        const px = Math.round(from.x + (to.x - from.x) * e)
        const py = Math.round(from.y + (to.y - from.y) * e - lift)
        Promise.resolve()
          .then(() => win.setPosition(px, py))
          .catch(() => {
            if (gen !== hopGen) return
            s.hopDuration = 0
            finish(false)
          })
        remember(px, py, size)
        if (p < 1) return
        if (arc > 0) s.squashUntil = t + SQUASH_MS
        finish(true)
      }, HOP_STEP_MS)
    })
  }

  function goHome(minDuration = 220) {
    s.bobUntil = 0
    const home = s.home
    if (!home) return Promise.resolve(false)
    const c = s.centre
    if (c && Math.abs(c.x - home.x) <= HOME_SLACK_PX && Math.abs(c.y - home.y) <= HOME_SLACK_PX) {
      return Promise.resolve(true)
    }
    return hopTo(home.x, home.y, minDuration, 0)
  }

  function onHome(payload) {
    const p = pointFor(payload, index)
    if (!p) return
    s.home = p
    s.visible = true
    s.nextIdleAt = now() + 4000 + random() * 6000
    goHome(180)
  }

  // Key positions are never logged: from them the typed text could be read back.
  async function onPounce(payload) {
    const p = pointFor(payload, index)
    if (!p || !s.visible) return
    const t = now()
    s.bobUntil = t + 260
    s.fastEyesUntil = t + 420
    if (!(await hopTo(p.x, p.y - 10, 260, 34))) return
    const gen = hopGen
    await new Promise((resolve) => timers.setTimeout(resolve, 420))
    // a hop begun meanwhile (another pounce, a new home, hiding) has taken over
    if (gen !== hopGen || !alive) return
    goHome(300)
  }

  async function onHide() {
    s.visible = false
    s.bobUntil = 0
    stopHop()
    s.hopDuration = 0
    try {
      await win.hide()
    } catch {
      // hidden or gone already
    }
  }

  function idleStep() {
    const t = now()
    if (!s.visible || !s.home || t < s.bobUntil + 300 || t < s.nextIdleAt) return
    s.nextIdleAt = t + 2200 + random() * 3800
    hopTo(s.home.x + (random() - 0.5) * 360, s.home.y - 70 + random() * 90, 340, 18)
  }

  function draw(t) {
    if (!canvas) return
    const dpr = Math.max(1, deps.devicePixelRatio?.() ?? 1)
    const view = deps.viewport?.() ?? { width: 0, height: 0 }
    const w = canvas.clientWidth || view.width
    const h = canvas.clientHeight || view.height
    const bw = Math.round(w * dpr)
    const bh = Math.round(h * dpr)
    if (canvas.width !== bw) canvas.width = bw
    if (canvas.height !== bh) canvas.height = bh
    const ctx = canvas.getContext('2d')
    if (!ctx) return
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0)
    ctx.clearRect(0, 0, w, h)
    if (!s.loaded || !s.visible) return
    const name = spriteAt(t, s.fastEyesUntil)
    const { bob, sx, sy } = ballPose(t, s)
    const q = deps.qelSize()
    const cx = w / 2
    const cy = h / 2 - (bob + (sy - 1) * q * 0.5)
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(sx, sy)
    sprites.drawQel(ctx, 0, 0, q, name)
    ctx.restore()
  }

  function loop() {
    if (!alive) return
    frame = frames.request(loop)
    try {
      draw(now())
    } catch {
      // one bad frame; the next one tries again
    }
  }

  async function keep(event, handler) {
    try {
      const stop = await deps.listen(event, handler)
      if (typeof stop !== 'function') return
      if (alive) stops.push(stop)
      else stop()
    } catch {
      // without this listener the companion simply never hears that event
    }
  }

  async function start() {
    alive = true
    frame = frames.request(loop)
    idleTimer = timers.setInterval(idleStep, IDLE_CHECK_MS)
    const loading = Promise.resolve()
      .then(() => sprites.loadQelSprites())
      .then(
        (ok) => (s.loaded = ok === true),
        () => (s.loaded = false),
      )
    await Promise.all([
      keep('tidlo-qel-home', onHome),
      keep('tidlo-qel-pounce', onPounce),
      keep('tidlo-qel-hide', onHide),
      loading,
    ])
  }

  function stop() {
    alive = false
    if (frame !== null) frames.cancel(frame)
    frame = null
    if (idleTimer !== null) timers.clearInterval(idleTimer)
    idleTimer = null
    stopHop()
    for (const off of stops.splice(0)) {
      try {
        off()
      } catch {
        // already gone
      }
    }
  }

  return { state: s, index, start, stop, placeAt, hopTo, goHome, onHome, onPounce, onHide, idleStep, draw }
}
