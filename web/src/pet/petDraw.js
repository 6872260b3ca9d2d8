// Draws one frame of the cat from the engine's record: the picture of each state, the eyes over
// the sitting, tilting and flying cat, and the Qelu balls that go with some clips.
import { sitEyes, tiltEyeEllipses } from './eyes.js'
import { flyFrames } from './flightFrames.js'
import { petBehavior } from './petBehavior.js'
import { drawTyping } from './petTypingDraw.js'
import {
  BASELINE_INSET,
  BREATH_DEPTH,
  cellBox,
  cellSource,
  clipScale,
  FLY_BASELINE_INSET,
  FLY_SCALE,
  LIFT_SCALE,
  SHEET_SCALE,
  SLEEP_SCALE,
  smoothstep,
  walkScale,
} from './petGeometry.js'

const TAU = Math.PI * 2
const SIT_FILE = 'cat_sit.png'
const SIT_WHITE = '#ffffdc'
const TILT_WHITE = 'rgb(252, 249, 207)'
const PUPIL = '#000000'
const BLINK_SHOWN = 0.62
const TILT_DEAD_ZONE = 0.18
const GLIDE_WITHIN = 14
const FLAP_MS = 80
const FLAP_FRAMES = flyFrames.filter((f) => f.name.startsWith('flap'))
const GLIDE_FRAME = flyFrames.find((f) => f.name.startsWith('glide'))

// Released balls: where each leaves the cat and where it hovers, in cell px of body_qelout.
const RELEASE_FROM = [
  [179, 283],
  [299, 242],
  [396, 338],
]
const RELEASE_AT = 1280
const RELEASE_STEP = 110
const RELEASE_HOP = 420
const WOBBLE_UNTIL = 2100
const WOBBLE_STEP = 70
const RELEASE_BACK = 460

// Returning balls: where each waits and where all go back in, in cell px of qelin.
const RETURN_FROM = [
  [271, 255],
  [351, 286],
  [174, 376],
]
const RETURN_TO = [396, 336]
const RETURN_AT = 300
const RETURN_STEP = 160
const RETURN_FLIGHT = 600

const HOP_LENGTH = 2600
const HOP_MOVE = 600
const HOP_STAY_UNTIL = 1900

// Filled in by the cell drawing for the decorations drawn over it; kept to spare an object a frame.
const placed = { left: 0, top: 0, scale: 1 }
const point = { x: 0, y: 0 }

function pictureOf(images, file) {
  if (!images) return undefined
  return images instanceof Map ? images.get(file) : images[file]
}

function fillEllipse(ctx, x, y, rx, ry, style) {
  ctx.beginPath()
  ctx.ellipse(x, y, rx, ry, 0, 0, TAU)
  ctx.fillStyle = style
  ctx.fill()
}

// Flips what is drawn next about the canvas's vertical centre line.
function mirror(ctx, W) {
  ctx.translate(W, 0)
  ctx.scale(-1, 1)
}

// Cell c of `sheet` at scale s, its visible box centred and its bottom BASELINE_INSET above the
// canvas bottom; the placement is left in `placed`.
function drawCell(ctx, picture, sheet, file, c, s, W, H) {
  const [bx, by, bw, bh] = cellBox(file, c, sheet.fw, sheet.fh)
  placed.left = (W - bw * s) / 2 - bx * s
  placed.top = H - BASELINE_INSET - (by + bh) * s
  placed.scale = s
  if (!picture) return
  const { sx, sy, sw, sh } = cellSource(sheet, c)
  ctx.drawImage(picture, sx, sy, sw, sh, placed.left, placed.top, sw * s, sh * s)
}

// A point moving from (x0, y0) to (x1, y1) with smoothed progress u, lifted by an arc.
function along(x0, y0, x1, y1, u, arc) {
  point.x = x0 + (x1 - x0) * u
  point.y = y0 + (y1 - y0) * u - Math.sin(Math.PI * u) * arc
  return point
}

function releasedBall(b, t) {
  const [sx, sy] = RELEASE_FROM[b]
  const hx = 234 + (b - 1) * 46
  const hy = 120 + (b % 2) * 20
  const hopStart = RELEASE_AT + RELEASE_STEP * b
  const wobbleEnd = WOBBLE_UNTIL - WOBBLE_STEP * b
  if (t < hopStart + RELEASE_HOP) return along(sx, sy, hx, hy, smoothstep((t - hopStart) / RELEASE_HOP), 10)
  const v = (Math.min(t, wobbleEnd) - 1700) / 300
  const wx = hx + Math.sin(v * 1.5 + 0.9 * b) * 16
  const wy = hy - Math.abs(Math.sin(v * 2.4 + 0.7 * b)) * 12
  if (t < wobbleEnd) {
    point.x = wx
    point.y = wy
    return point
  }
  // home again from wherever the wobble left it
  return along(wx, wy, sx, sy, smoothstep((t - wobbleEnd) / RELEASE_BACK), 8)
}

// The three balls body_qelout lets out, `t` ms into the clip.
function drawReleasedQelu(ctx, t, deps) {
  if (t < RELEASE_AT) return
  const size = Math.max(16, deps.qelSize * 0.7)
  const { left, top, scale } = placed
  for (let b = 0; b < 3; b++) {
    if (t < RELEASE_AT + RELEASE_STEP * b) continue
    const p = releasedBall(b, t)
    const sprite = t < WOBBLE_UNTIL - WOBBLE_STEP * b ? 'eyes1' : 'open2'
    deps.drawQel(ctx, left + p.x * scale, top + p.y * scale, size, sprite)
  }
}

// The three balls qelin takes back in, `t` ms into the clip; one that has arrived is gone.
function drawReturningQelu(ctx, t, deps) {
  const size = Math.max(16, deps.qelSize * 0.8)
  const { left, top, scale } = placed
  for (let b = 0; b < 3; b++) {
    const [sx, sy] = RETURN_FROM[b]
    const depart = RETURN_AT + RETURN_STEP * b
    let x = sx
    let y = sy
    let sprite = 'eyes1'
    if (t >= depart) {
      if (t >= depart + RETURN_FLIGHT) continue
      const u = smoothstep((t - depart) / RETURN_FLIGHT)
      const p = along(sx, sy, RETURN_TO[0], RETURN_TO[1], u, 26)
      x = p.x
      y = p.y
      if (u > 0.55) sprite = 'open1'
    }
    deps.drawQel(ctx, left + x * scale, top + y * scale, size, sprite)
  }
}

// The ball hopping onto the sitting cat's head and back, over a picture at (L, T) of Wd × Hd.
function drawHeadHop(ctx, t, L, T, Wd, Hd, deps) {
  const z = Math.max(16, deps.qelSize * 0.8)
  const x0 = L + 0.78 * Wd
  const y0 = T + 0.98 * Hd
  const x1 = L + 0.62 * Wd
  const y1 = T + 0.1 * Hd
  let p
  let sprite
  if (t < HOP_MOVE) {
    p = along(x0, y0, x1, y1, smoothstep(t / HOP_MOVE), 14 * SHEET_SCALE)
    sprite = 'open1'
  } else if (t < HOP_STAY_UNTIL) {
    p = along(x1, y1, x1, y1, 0, 0)
    sprite = Math.floor(t / 240) % 4 === 0 ? 'eyes2' : 'eyes1'
  } else if (t < HOP_STAY_UNTIL + HOP_MOVE) {
    p = along(x1, y1, x0, y0, smoothstep((t - HOP_STAY_UNTIL) / HOP_MOVE), 10 * SHEET_SCALE)
    sprite = 'open2'
  } else {
    p = along(x0, y0, x0, y0, 0, 0)
    sprite = 'eyes1'
  }
  deps.drawQel(ctx, p.x, p.y - z / 2, z, sprite)
}

function drawSleep(ctx, pet, now, cat, images, W, H) {
  const atlas = cat.sleepchain
  if (!atlas) return
  const breathing = pet.state === 'sleep'
  if (breathing) {
    const baseY = H - BASELINE_INSET
    ctx.save()
    ctx.translate(W / 2, baseY)
    ctx.scale(1, 1 + Math.sin(now / petBehavior.sleepBreatheMs) * BREATH_DEPTH)
    ctx.translate(-W / 2, -baseY)
  }
  drawCell(ctx, pictureOf(images, atlas.file), atlas, atlas.file, pet.frame, SLEEP_SCALE, W, H)
  if (breathing) ctx.restore()
}

function drawClip(ctx, pet, now, deps, W, H) {
  const { def, images, divisor } = pet.clip
  const frames = def.frames
  if (frames.length === 0) return
  const frame = frames[Math.max(0, Math.min(pet.frame, frames.length - 1))]
  const s = clipScale(frame.file, frame.k, def.scale)
  drawCell(ctx, pictureOf(images, frame.file), frame, frame.file, frame.f, s, W, H)
  if (def.name !== 'body_qelout' && def.name !== 'qelin') return
  const t = (now - pet.stateStart) / (divisor || 1)
  if (def.name === 'body_qelout') drawReleasedQelu(ctx, t, deps)
  else drawReturningQelu(ctx, t, deps)
}

function drawFlight(ctx, pet, now, W, H) {
  const flight = pet.flight
  const gliding = Math.abs(flight.tx - flight.cx) + Math.abs(flight.ty - flight.cy) < GLIDE_WITHIN
  let frame = gliding ? GLIDE_FRAME : FLAP_FRAMES[Math.floor((now - flight.start) / FLAP_MS) % FLAP_FRAMES.length]
  let picture = pictureOf(pet.flyImages, frame?.name)
  if (!picture) {
    // a frame that failed to load: any frame that did beats an empty window
    frame = flyFrames.find((f) => pictureOf(pet.flyImages, f.name))
    if (!frame) return
    picture = pictureOf(pet.flyImages, frame.name)
  }
  const [bx, by, bw, bh] = frame.box
  const s = FLY_SCALE
  const left = (W - bw * s) / 2 - bx * s
  const top = H - FLY_BASELINE_INSET - (by + bh) * s
  const facingLeft = flight.tx < flight.cx
  // the gaze is on screen: in a mirrored picture it points the other way
  const gx = (facingLeft ? -flight.gx : flight.gx) || 0
  const gy = flight.gy || 0
  ctx.save()
  if (facingLeft) mirror(ctx, W)
  ctx.drawImage(picture, left, top, frame.w * s, frame.h * s)
  for (const [cx, cy, rx, ry] of frame.eyes) {
    const x = left + (cx + gx * rx * 0.42) * s
    const y = top + (cy + gy * ry * 0.42) * s
    fillEllipse(ctx, x, y, Math.max(1, rx * s * 0.55), Math.max(1, ry * s * 0.52), PUPIL)
  }
  ctx.restore()
}

function drawStroll(ctx, pet, cat, images, W, H) {
  const atlas = cat.walk
  if (!atlas) return
  const [bx, by, bw, bh] = cellBox(atlas.file, pet.frame, atlas.fw, atlas.fh)
  const s = Math.min((W - 10) / bw, (H - 12) / bh)
  const picture = pictureOf(images, atlas.file)
  if (!picture) return
  const left = (W - bw * s) / 2 - bx * s
  const top = H - BASELINE_INSET - (by + bh) * s
  const { sx, sy, sw, sh } = cellSource(atlas, pet.frame)
  const stroll = pet.stroll
  const mirrored = stroll != null && stroll.mx < stroll.x0
  ctx.save()
  if (mirrored) mirror(ctx, W)
  ctx.drawImage(picture, sx, sy, sw, sh, left, top, sw * s, sh * s)
  ctx.restore()
}

function drawWalk(ctx, pet, cat, images, W, H) {
  const atlas = cat.walk
  if (!atlas) return
  const walk = pet.walk
  const movingRight = walk != null && (walk.phase === 'back' ? walk.direction === -1 : walk.direction === 1)
  ctx.save()
  if (movingRight) mirror(ctx, W)
  drawCell(ctx, pictureOf(images, atlas.file), atlas, atlas.file, pet.frame, walkScale(), W, H)
  ctx.restore()
}

// The even tilt cell for a smoothed tilt h, or -1 when the head is straight.
export function tiltCell(h, n) {
  if (!(Math.abs(h) > TILT_DEAD_ZONE)) return -1
  const e = Math.min(1, (Math.abs(h) - TILT_DEAD_ZONE) / (1 - TILT_DEAD_ZONE))
  const r = h < 0 ? 8 + 18 * e : 84 - 22 * e
  const last = n > 0 ? n - 1 : Infinity
  return Math.max(0, Math.min(last, Math.round(r / 2) * 2))
}

function drawTilt(ctx, pet, atlas, sit, images, cell, W, H) {
  const s = SHEET_SCALE
  const [bx, by, bw, bh] = cellBox(atlas.file, cell, atlas.fw, atlas.fh)
  const sitBox = cellBox(SIT_FILE, 0, 0, 0)
  const m = sitBox[3] > 0 && sit ? sit.h - (sitBox[1] + sitBox[3]) : 0
  const left = (W - bw * s) / 2 - bx * s
  const top = H - BASELINE_INSET - m * s - (by + bh) * s
  const picture = pictureOf(images, atlas.file)
  if (picture) {
    const { sx, sy, sw, sh } = cellSource(atlas, cell)
    ctx.drawImage(picture, sx, sy, sw, sh, left, top, sw * s, sh * s)
  }
  const eyes = tiltEyeEllipses[cell]
  if (!eyes) return
  const px = pet.eyes?.px || 0
  const py = pet.eyes?.py || 0
  for (const [cx, cy, rx, ry] of eyes) {
    if (rx * s < 2 || ry * s < 2) continue
    const x = left + cx * s
    const y = top + cy * s
    fillEllipse(ctx, x, y, Math.max(1, rx * s - 1), Math.max(1, ry * s - 1), TILT_WHITE)
    const ex = x + ((px * rx) / 50) * s
    const ey = y + ((py * ry) / 68) * s
    fillEllipse(ctx, ex, ey, Math.max(1, rx * s * 0.56), Math.max(1, ry * s * 0.58), PUPIL)
  }
}

function drawSit(ctx, pet, now, deps, cat, images, W, H) {
  const tilt = cat.tilt
  if (tilt) {
    const cell = tiltCell(pet.eyes?.tilt ?? 0, tilt.n)
    if (cell >= 0) {
      drawTilt(ctx, pet, tilt, cat.sit, images, cell, W, H)
      return
    }
  }
  const sit = cat.sit
  if (!sit) return
  const s = SHEET_SCALE
  const Wd = sit.w * s
  const Hd = sit.h * s
  const left = (W - Wd) / 2
  const top = H - BASELINE_INSET - Hd
  const picture = pictureOf(images, sit.file)
  if (picture) ctx.drawImage(picture, left, top, Wd, Hd)
  const blink = pet.blink
  if (blink && blink.start != null) {
    const atlas = cat.blink
    const blinkPicture = atlas && pictureOf(images, atlas.file)
    if (blinkPicture) {
      const c = blink.phase === 1 ? 1 : 0
      ctx.save()
      ctx.beginPath()
      ctx.rect(left, top, Wd, Hd * BLINK_SHOWN)
      ctx.clip()
      ctx.drawImage(blinkPicture, c * atlas.fw, 0, atlas.fw, atlas.fh, left, top, atlas.fw * s, atlas.fh * s)
      ctx.restore()
    }
  } else {
    const px = pet.eyes?.px || 0
    const py = pet.eyes?.py || 0
    for (const { white, pupil } of sitEyes) {
      fillEllipse(ctx, left + white[0] * s, top + white[1] * s, white[2] * s, white[3] * s, SIT_WHITE)
      fillEllipse(ctx, left + (pupil[0] + px) * s, top + (pupil[1] + py) * s, pupil[2] * s, pupil[3] * s, PUPIL)
    }
  }
  const hop = pet.headHop
  if (hop) {
    const t = now - hop.start
    if (t >= 0 && t < HOP_LENGTH && !(now >= hop.end)) drawHeadHop(ctx, t, left, top, Wd, Hd, deps)
  }
}

// One frame for `pet` at time `now` on a context already scaled to CSS px.
export function drawPet(ctx, pet, now, deps) {
  const pack = pet.pack
  if (!pack) return
  const W = pet.canvas.w
  const H = pet.canvas.h
  const cat = pack.manifest?.cat ?? {}
  const images = pack.images
  ctx.clearRect(0, 0, W, H)
  switch (pet.state) {
    case 'doze':
    case 'sleep':
    case 'wake':
      drawSleep(ctx, pet, now, cat, images, W, H)
      return
    case 'petclip':
    case 'landing':
      if (pet.clip) {
        drawClip(ctx, pet, now, deps, W, H)
        return
      }
      break
    case 'flyaround':
      if (pet.flight) {
        drawFlight(ctx, pet, now, W, H)
        return
      }
      break
    case 'stroll':
      drawStroll(ctx, pet, cat, images, W, H)
      return
    case 'walk':
      drawWalk(ctx, pet, cat, images, W, H)
      return
    case 'lift':
      if (cat.lift) {
        const atlas = cat.lift
        drawCell(ctx, pictureOf(images, atlas.file), atlas, atlas.file, pet.frame, LIFT_SCALE, W, H)
      }
      return
    case 'typing':
    case 'rest':
      if (drawTyping(ctx, pet, pet.typing, now)) return
      break
  }
  // sit, and whatever has no picture of its own (typing without a keyboard, a landing still loading)
  drawSit(ctx, pet, now, deps, cat, images, W, H)
}
