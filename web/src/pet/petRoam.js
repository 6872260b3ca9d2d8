// The cat moving its own window: walking out and back, strolling to a point of the monitor and
// back, and flying round the cursor before landing where it took off.
import { flyFrames, flyFrameUrl } from './flightFrames.js'
import { petBehavior } from './petBehavior.js'
import { SIT_SIZE, atlasWindowSize, easeInOutQuad, flyWindowSize, smoothstep, walkScale } from './petGeometry.js'

export const MOVE_EVERY_MS = 30
export const WALK_PHASE_MS = 2400
export const FLIGHT_CURSOR_MS = 120
const [COOLDOWN_MIN, COOLDOWN_MAX] = petBehavior.afterActionCooldown

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)

export function createPetRoams(core) {
  const { pet, deps, now, random, setState, setMark, moveWindow, readPosition, resizeKeepingBottom } = core
  const { win, log } = deps
  let currentLanding = null

  // Walking

  async function startWalk(t) {
    const walk = {
      phase: 'out',
      direction: random() < 0.5 ? -1 : 1,
      distance: 140 + random() * 220,
      f: 1,
      x0: 0,
      y0: 0,
      moving: false,
      lastMove: 0,
    }
    setState('walk')
    pet.walk = walk
    pet.frame = 4
    pet.stateStart = t
    setMark('catWalking', true)
    const atlas = pet.pack?.manifest?.cat?.walk
    if (!atlas) return
    try {
      walk.f = await win.scaleFactor()
      const size = atlasWindowSize(atlas, walkScale())
      await resizeKeepingBottom(size.width, size.height)
      if (pet.walk !== walk) return
      const p = await readPosition()
      if (pet.walk !== walk) return
      walk.x0 = p.x
      walk.y0 = p.y
      walk.moving = true
      pet.anchor = null
      pet.stateStart = now()
      log.info('[cat] 走路', {
        dir: walk.direction,
        dist: Math.round(walk.distance),
        win: `${size.width}x${size.height}`,
      })
    } catch {
      walk.f = 1
      walk.moving = false
    }
  }

  function walkStep(t) {
    const walk = pet.walk
    if (!walk) return
    const elapsed = t - pet.stateStart
    const k = Math.min(1, elapsed / WALK_PHASE_MS)
    pet.frame = 4 + (Math.floor(elapsed / 42) % 10)
    const e = easeInOutQuad(k)
    const travelled = walk.direction * walk.distance * walk.f * (walk.phase === 'out' ? e : 1 - e)
    if (walk.moving && t - walk.lastMove >= MOVE_EVERY_MS) {
      walk.lastMove = t
      moveWindow(Math.round(walk.x0 + travelled), Math.round(walk.y0))
    }
    if (k < 1) return
    if (walk.phase === 'out') {
      walk.phase = 'back'
      pet.stateStart = t
    } else endWalk()
  }

  // Back where it started, then the sit size.
  async function endWalk() {
    const walk = pet.walk
    setState('sit')
    pet.frame = 0
    if (walk?.moving) await moveWindow(walk.x0, walk.y0)
    return resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
  }

  // Ends a walk, stroll or flight where it is now (the page menu, a press).
  function endRoam() {
    const was = pet.walk || pet.stroll || pet.flight
    pet.walk = null
    pet.stroll = null
    pet.flight = null
    setMark('catWalking', false)
    return Boolean(was)
  }

  // Strolling

  async function startStroll() {
    try {
      const monitor = await win.currentMonitor()
      if (!monitor) return
      const p = await readPosition()
      const f = await win.scaleFactor()
      const w = Math.round(SIT_SIZE.width * f)
      const h = Math.round(SIT_SIZE.height * f)
      const pick = (start, size, side) =>
        Math.round(clamp(start + 8 + random() * Math.max(1, size - side - 16), start, start + size - side))
      const mx = pick(monitor.x, monitor.width, w)
      const my = pick(monitor.y, monitor.height, h)
      const duration = 6000 + random() * 4000
      if (!core.alive()) return
      pet.anchor = null
      const t = now()
      setState('stroll')
      pet.stroll = { x0: p.x, y0: p.y, mx, my, start: t, duration, lastMove: 0 }
      pet.frame = 4
      pet.stateStart = t
      setMark('catWalking', true)
      log.info('[cat] 桌面溜达', { to: `${mx},${my}`, dur: Math.round(duration) })
    } catch {
      // no stroll
    }
  }

  function strollStep(t) {
    const s = pet.stroll
    if (!s) return
    const elapsed = t - s.start
    const k = Math.min(1, elapsed / s.duration)
    const a = k < 0.45 ? k / 0.45 : k > 0.55 ? (k - 0.55) / 0.45 : 1
    const e = easeInOutQuad(a)
    const i = k < 0.55 ? e : 1 - e
    const x = s.x0 + (s.mx - s.x0) * i
    const y = s.y0 + (s.my - s.y0) * i + Math.sin(elapsed / 110) * 7
    pet.frame = 4 + (Math.floor((t - pet.stateStart) / 52) % 10)
    if (t - s.lastMove >= MOVE_EVERY_MS) {
      s.lastMove = t
      moveWindow(Math.round(x), Math.round(y))
    }
    if (k < 1) return
    setState('sit')
    pet.frame = 0
    resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    core.scheduleSavePosition()
    pet.nextIdleAt = t + COOLDOWN_MIN + random() * (COOLDOWN_MAX - COOLDOWN_MIN)
  }

  // Flying

  async function loadFlyImages() {
    if (pet.flyImages.size > 0) return true
    for (const frame of flyFrames) {
      try {
        const picture = await deps.loadImage(flyFrameUrl(frame.name))
        if (picture) pet.flyImages.set(frame.name, picture)
      } catch {
        // a frame that fails is left out
      }
    }
    return pet.flyImages.size > 0
  }

  async function startFlyAround() {
    try {
      if (!(await loadFlyImages())) return false
      const monitor = await win.currentMonitor()
      if (!monitor) return false
      const f = await win.scaleFactor()
      const size = flyWindowSize()
      const pw = Math.round(size.width * f)
      const ph = Math.round(size.height * f)
      const p = await readPosition()
      if (!core.alive()) return false
      const t = now()
      const flight = {
        x0: p.x,
        y0: p.y,
        cx: p.x,
        cy: p.y,
        tx: p.x,
        ty: p.y,
        f,
        pw,
        ph,
        bounds: {
          left: monitor.x,
          top: monitor.y,
          right: monitor.x + monitor.width - pw,
          bottom: monitor.y + monitor.height - ph,
        },
        start: t,
        takeoff: 700,
        duration: 16000 + random() * 6000,
        lastCursor: 0,
        lastMove: 0,
        centre: null,
        gx: 0,
        gy: 0,
      }
      setState('flyaround')
      pet.flight = flight
      pet.frame = 0
      pet.stateStart = t
      setMark('catWalking', true)
      log.info('[cat] 绕屏飞行', { dur: Math.round(flight.duration), win: `${size.width}x${size.height}`, sf: f })
      await resizeKeepingBottom(size.width, size.height)
      pet.anchor = null
      return true
    } catch (err) {
      log.warn('[cat] 绕屏飞行启动失败', String(err?.message ?? err).slice(0, 120))
      return false
    }
  }

  async function readFlightCursor(flight) {
    let c = null
    try {
      c = await deps.invoke('cursor_pos')
    } catch {
      return
    }
    if (!c || pet.flight !== flight) return
    const { f, pw, ph } = flight
    flight.centre = { x: c.x * f, y: c.y * f }
    flight.gx = clamp((flight.centre.x - (flight.cx + pw / 2)) / (220 * f), -1, 1)
    flight.gy = clamp((flight.centre.y - (flight.cy + ph * 0.55)) / (220 * f), -1, 1)
  }

  function flightStep(t) {
    const fl = pet.flight
    if (!fl) return
    const elapsed = t - fl.start
    const progress = elapsed <= fl.takeoff ? 0 : Math.min(1, (elapsed - fl.takeoff) / fl.duration)
    if (!deps.hidden?.() && t - fl.lastCursor >= FLIGHT_CURSOR_MS) {
      fl.lastCursor = t
      readFlightCursor(fl)
    }
    if (fl.centre) {
      const a = elapsed / 900
      const px = fl.centre.x + Math.cos(a) * 130 * fl.f
      const py = fl.centre.y + Math.sin(a) * 78 * fl.f
      fl.tx = clamp(px - fl.pw / 2, fl.bounds.left, fl.bounds.right)
      fl.ty = clamp(py - (fl.ph - 6 * fl.f), fl.bounds.top, fl.bounds.bottom)
    }
    const k = elapsed < fl.takeoff ? smoothstep(Math.min(1, Math.max(0, elapsed) / fl.takeoff)) : 1
    fl.cx += (fl.x0 + (fl.tx - fl.x0) * k - fl.cx) * 0.18
    fl.cy += (fl.y0 + (fl.ty - fl.y0) * k - fl.cy) * 0.18
    pet.frame = Math.floor(elapsed / 80)
    if (t - fl.lastMove >= MOVE_EVERY_MS) {
      fl.lastMove = t
      moveWindow(Math.round(fl.cx), Math.round(fl.cy))
    }
    if (progress >= 1) land(t)
  }

  // Back at the take-off point, then the landing clip; a landing that cannot play sits down.
  async function land(t) {
    const fl = pet.flight
    setState('landing')
    pet.clip = null
    pet.frame = 0
    core.scheduleSavePosition()
    pet.nextIdleAt = t + COOLDOWN_MIN
    const landing = { fl }
    currentLanding = landing
    await resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    pet.anchor = null
    if (currentLanding !== landing || pet.state !== 'landing') return
    await moveWindow(fl.x0, fl.y0)
    if (currentLanding !== landing || pet.state !== 'landing') return
    pet.frame = 0
    pet.stateStart = now()
    const ok = await core.playClip('body_qelvin', 'landing')
    if (!ok && currentLanding === landing && pet.state === 'landing') core.toSit()
  }

  return { startWalk, walkStep, endWalk, endRoam, startStroll, strollStep, startFlyAround, flightStep }
}
