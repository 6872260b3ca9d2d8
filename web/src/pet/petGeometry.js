// The pet's sizes, scales, cell placement and animation timing: pure arithmetic over the sheet,
// clip and flight-frame tables, shared by the engine and the drawing.
import { flyFrames } from './flightFrames.js'
import { sheetTable } from './sheets.js'

// Sheet px to CSS px for the pack's atlases.
export const SHEET_SCALE = 0.42
export const LIFT_SCALE = 0.546
export const SLEEP_SCALE = 0.651
export const FLY_SCALE = 0.62
// How far the sleeping cat's breathing stretches it, as a share of its height.
export const BREATH_DEPTH = 0.012
// From the canvas bottom to the cat's opaque bottom, CSS px.
export const BASELINE_INSET = 6
export const FLY_BASELINE_INSET = 8
export const TICK_MS = 40
export const SIT_SIZE = Object.freeze({ width: 196, height: 186 })
export const TYPING_SIZE = Object.freeze({ width: 210, height: 210 })
export const MENU_SIZE = Object.freeze({ width: 208, height: 448 })

const SIT_FILE = 'cat_sit.png'
const SLEEP_FILE = 'sleepchain.png'
const WALK_FILE = 'walk.png'
const SIT_MEDH_FALLBACK = 296
const SCALE_MIN = SHEET_SCALE * 0.18
const SCALE_MAX = SHEET_SCALE * 3.2
const FALLBACK_SIZE = SIT_SIZE

function clamp(x, lo, hi) {
  return Math.min(hi, Math.max(lo, x))
}

// The height every clip sheet's median box is drawn at, CSS px.
export function sitReferenceHeight() {
  const medH = sheetTable[SIT_FILE]?.medH
  return (medH > 0 ? medH : SIT_MEDH_FALLBACK) * SHEET_SCALE
}

const scaleCache = new Map()

// Sheet px to CSS px for a clip frame of `file`: its median box at the sit height, or 0.42 × k for
// sheets the table lacks; `s` is the clip's own scale.
export function clipScale(file, k = 1, s = 1) {
  const kk = k ?? 1
  const ss = s ?? 1
  const key = `${file}\u0000${kk}\u0000${ss}`
  let scale = scaleCache.get(key)
  if (scale === undefined) {
    const medH = sheetTable[file]?.medH
    const base = medH > 0 ? sitReferenceHeight() / medH : SHEET_SCALE * kk
    scale = clamp(base, SCALE_MIN, SCALE_MAX) * ss
    scaleCache.set(key, scale)
  }
  return scale
}

export function walkScale() {
  return clipScale(WALK_FILE, 2, 1)
}

// [bw, bh]: the widest and the tallest visible box over a sheet's cells (not necessarily the same
// cell), or `fallback` when the table has no box for it.
export function maxBox(file, fallback) {
  const boxes = sheetTable[file]?.boxes
  let bw = 0
  let bh = 0
  let found = false
  if (Array.isArray(boxes)) {
    for (const box of boxes) {
      if (!box) continue
      found = true
      if (box[2] > bw) bw = box[2]
      if (box[3] > bh) bh = box[3]
    }
  }
  return found ? [bw, bh] : fallback
}

export function sleepWindowSize() {
  const [bw, bh] = maxBox(SLEEP_FILE, [360, 192])
  return { width: Math.ceil(bw * SLEEP_SCALE) + 16, height: Math.ceil(bh * SLEEP_SCALE) + 20 }
}

// The window a clip plays in: room for its largest frame at that frame's scale, with a margin.
export function clipWindowSize(clip) {
  let w = 0
  let h = 0
  for (const frame of clip?.frames ?? []) {
    const [, , bw, bh] = cellBox(frame.file, frame.f, frame.fw, frame.fh)
    const s = clipScale(frame.file, frame.k, clip.scale)
    if (bw * s > w) w = bw * s
    if (bh * s > h) h = bh * s
  }
  if (!(w > 0 && h > 0)) return { ...FALLBACK_SIZE }
  return { width: Math.ceil(Math.max(w + 32, 88)), height: Math.ceil(Math.max(h + 40, 88)) }
}

// The window for an atlas drawn at scale `s`: its largest box, the whole cell without one.
export function atlasWindowSize(atlas, s) {
  const [bw, bh] = maxBox(atlas.file, [atlas.fw, atlas.fh])
  return { width: Math.ceil(bw * s) + 20, height: Math.ceil(bh * s) + 26 }
}

export function flyWindowSize(frames = flyFrames) {
  let bw = 0
  let bh = 0
  for (const frame of frames) {
    if (frame.box[2] > bw) bw = frame.box[2]
    if (frame.box[3] > bh) bh = frame.box[3]
  }
  return { width: Math.ceil(bw * FLY_SCALE) + 14, height: Math.ceil(bh * FLY_SCALE) + 14 }
}

// Where cell c sits in its sheet, sheet px.
export function cellSource(sheet, c) {
  const cols = sheet.cols > 0 ? sheet.cols : 1
  return { sx: (c % cols) * sheet.fw, sy: Math.floor(c / cols) * sheet.fh, sw: sheet.fw, sh: sheet.fh }
}

// [bx, by, bw, bh]: the visible part of cell c in cell px; the whole cell when the table has none.
export function cellBox(file, c, fw, fh) {
  return sheetTable[file]?.boxes?.[c] ?? [0, 0, fw, fh]
}

// The frame of `clip` shown `elapsed` ms into it; frames of 0 ms are never shown, not even at the
// end, where the clip rests on its last frame that has a time.
export function clipFrameAt(clip, elapsed) {
  const frames = clip?.frames ?? []
  let left = Math.max(0, elapsed)
  let last = -1
  for (let i = 0; i < frames.length; i++) {
    const ms = frames[i].ms
    if (!(ms > 0)) continue
    if (ms > left) return { index: i, done: false }
    left -= ms
    last = i
  }
  return { index: Math.max(0, last), done: true }
}

// The cell of an atlas shown `elapsed` ms after it started at cell `first`; an atlas without a
// timing list holds `first` for ever.
export function atlasFrameFrom(atlas, first, elapsed) {
  const ms = atlas?.ms
  if (!Array.isArray(ms)) return { cell: first, done: false }
  let left = Math.max(0, elapsed)
  for (let i = first; i < ms.length; i++) {
    if (ms[i] > left) return { cell: i, done: false }
    left -= ms[i]
  }
  const n = atlas.n > 0 ? atlas.n : ms.length
  return { cell: Math.max(0, Math.min(n - 1, ms.length - 1)), done: true }
}

export function easeInOutQuad(t) {
  return t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2
}

export function smoothstep(x) {
  const t = clamp(x, 0, 1)
  return t * t * (3 - 2 * t)
}

// The canvas's backing store for w × h CSS px on a screen of `dpr` device px per CSS px.
export function canvasBacking(w, h, dpr) {
  const d = Number.isFinite(dpr) ? Math.max(1, dpr) : 1
  return { width: Math.round(w * d), height: Math.round(h * d), scale: d }
}
