// How the cat looks from one tick to the next, as pure steps over the engine's record: the blink,
// the eyes and head following the cursor, and what the picture depends on.

import { petBehavior } from './petBehavior.js'
import { BREATH_DEPTH } from './petGeometry.js'

export const BLINK_PHASES_MS = Object.freeze([70, 160, 230])
const QELU_CLIPS = new Set(['body_qelout', 'qelin'])

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)

// A blink starts in sit when it is due and runs through its three phases wherever it started.
export function stepBlink(blink, inSit, t, random) {
  if (inSit && blink.start === null && t >= blink.next) {
    blink.start = t
    blink.phase = 0
  }
  if (blink.start === null) return
  const e = t - blink.start
  const phase = BLINK_PHASES_MS.findIndex((end) => e < end)
  if (phase >= 0) {
    blink.phase = phase
    return
  }
  blink.start = null
  blink.phase = 0
  blink.next = t + 2500 + random() * 3500
}

// The pupils ease 22 % of the way to their target each tick, the head 7 % (back to straight
// outside sit).
export function smoothEyes(eyes, inSit) {
  eyes.px += (eyes.tx - eyes.px) * 0.22
  eyes.py += (eyes.ty - eyes.py) * 0.22
  eyes.tilt += ((inSit ? eyes.tiltTarget : 0) - eyes.tilt) * 0.07
  if (Math.abs(eyes.tilt) < 0.002) eyes.tilt = 0
}

// Where the eyes and head aim for a cursor (screen points) seen from a canvas of w × h CSS px at
// the window's physical top-left; null keeps the head as it is.
export function gazeTarget(cursor, position, canvas, f) {
  const dx = cursor.x * f - (position.x + (canvas.w * f) / 2)
  const dy = cursor.y * f - (position.y + (canvas.h * f) / 2)
  const d = Math.hypot(dx, dy)
  if (d < 1) return { tx: 0, ty: 0, tiltTarget: null }
  const k = Math.min(1, d / (200 * f))
  return { tx: (dx / d) * 15 * k, ty: (dy / d) * 11 * k, tiltTarget: clamp(dx / (360 * f), -1, 1) }
}

export function gazeText(eyes) {
  return `${eyes.px.toFixed(1)},${eyes.py.toFixed(1)},${eyes.tilt.toFixed(1)}`
}

// Everything the picture depends on; pictures that move with the clock alone (breathing, flight,
// the Qelu balls, the head hop) give the time, so they are always drawn.
// The breathing's stretch of the sleeping cat in quarter pixels of the canvas height: a change
// below that is not worth a frame.
function breathStep(pet, t) {
  return Math.round(Math.sin(t / petBehavior.sleepBreatheMs) * BREATH_DEPTH * pet.canvas.h * 4)
}

// What the picture shows: one key per distinct picture. Without `eyes`, the key leaves out where the
// pupils and the head point, for the rate at which gaze alone is redrawn.
export function frameKey(pet, t, qelSize, eyes = true) {
  const { state, clip, headHop, walk, stroll } = pet
  if (state === 'sleep') return `sleep|${pet.frame}|${pet.canvas.w}|${pet.canvas.h}|${breathStep(pet, t)}`
  if (state === 'flyaround' || headHop) return t
  if (clip && QELU_CLIPS.has(clip.def.name)) return t
  const facing = walk ? `${walk.phase}${walk.direction}` : stroll ? String(stroll.mx < stroll.x0) : ''
  return [
    state,
    pet.frame,
    pet.blink.start === null ? '-' : pet.blink.phase,
    eyes ? pet.eyes.px.toFixed(1) : '',
    eyes ? pet.eyes.py.toFixed(1) : '',
    eyes ? pet.eyes.tilt.toFixed(3) : '',
    pet.canvas.w,
    pet.canvas.h,
    clip?.def.name ?? '',
    facing,
    qelSize,
  ].join('|')
}

// The cursor is read at most every 160 ms; once it has stood still for a dozen reads, only every
// third time, so a cat watching an idle desktop costs next to nothing. Any movement restores the pace.
export const STILL_READS = 12
export const STILL_EVERY = 3

export function createCursorPace() {
  let last = null
  let still = 0
  let skipped = 0
  return {
    due() {
      if (still < STILL_READS) return true
      skipped = (skipped + 1) % STILL_EVERY
      return skipped === 0
    },
    seen(c) {
      if (last && c.x === last.x && c.y === last.y) still += 1
      else {
        still = 0
        skipped = 0
      }
      last = { x: c.x, y: c.y }
    },
  }
}
