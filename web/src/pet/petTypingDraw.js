// The cat at its keyboard: the typing atlas's cell (leaning, shifted towards the side in use),
// the keyboard picture, the lit key cap and the characters floating beside the cat.
import { SHEET_SCALE, cellSource } from './petGeometry.js'
import { capCentre, keyboardLayout } from './petTyping.js'

export const FLOAT_FONT = '600 12px -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif'
export const FLOAT_SHOWN = 7
const FLOAT_FADE_MS = 700
const GLOW = 'rgb(120, 210, 255)'
const CAP = 'rgb(255, 214, 90)'

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)

function roundedRect(ctx, x, y, w, h, radius) {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2))
  ctx.beginPath()
  ctx.moveTo(x + r, y)
  ctx.arcTo(x + w, y, x + w, y + h, r)
  ctx.arcTo(x + w, y + h, x, y + h, r)
  ctx.arcTo(x, y + h, x, y, r)
  ctx.arcTo(x, y, x + w, y, r)
  ctx.closePath()
}

function drawCatCell(ctx, image, atlas, c, layout, typing) {
  if (!image || !(atlas.fw > 0) || !(atlas.fh > 0)) return
  const ax = Number.isFinite(atlas.ax) ? atlas.ax : atlas.fw / 2
  const ay = Number.isFinite(atlas.ay) ? atlas.ay : atlas.fh
  const { x0, y0, yk } = layout
  ctx.save()
  ctx.translate((typing?.shift.value ?? 0) * 4, 0)
  ctx.translate(x0, y0)
  ctx.rotate(typing?.lean.angle ?? 0)
  ctx.translate(-x0, -y0)
  const cells = Number.isFinite(atlas.layer) ? [c, c + atlas.layer] : [c]
  for (const cell of cells) {
    const { sx, sy, sw, sh } = cellSource(atlas, cell)
    ctx.drawImage(
      image,
      sx,
      sy,
      sw,
      sh,
      x0 - ax * SHEET_SCALE,
      yk - ay * SHEET_SCALE,
      sw * SHEET_SCALE,
      sh * SHEET_SCALE,
    )
  }
  ctx.restore()
}

function drawHighlight(ctx, pack, typing, layout, now) {
  const { id, until } = typing.highlight
  if (id === null || now >= until) return
  const centre = capCentre(pack, id)
  if (!centre) return
  const kb = pack.manifest.keyboard
  const [cx, cy, cw, ch] = centre.cap
  const x = layout.kx + (cx / kb.w) * layout.kw
  const y = layout.ky + (cy / kb.h) * layout.kh
  const w = (cw / kb.w) * layout.kw
  const h = (ch / kb.h) * layout.kh
  const l = clamp((until - now) / 150, 0, 1)
  ctx.save()
  ctx.globalAlpha = 0.18 + l * 0.22
  ctx.fillStyle = GLOW
  roundedRect(ctx, x - 3, y - 3, w + 6, h + 6, 4)
  ctx.fill()
  ctx.globalAlpha = 0.55 + l * 0.35
  ctx.fillStyle = CAP
  roundedRect(ctx, x, y, w, h, 3)
  ctx.fill()
  ctx.restore()
}

function drawFloating(ctx, typing, canvas, now) {
  const live = typing.floating.filter((f) => f.until > now)
  if (live.length === 0) return
  const { w: W, h: H } = canvas
  ctx.save()
  ctx.font = FLOAT_FONT
  ctx.textBaseline = 'middle'
  ctx.lineWidth = 3
  ctx.strokeStyle = 'rgba(255,255,255,0.92)'
  ctx.fillStyle = '#1b1d21'
  for (const left of [true, false]) {
    const shown = live.filter((f) => f.left === left).slice(-FLOAT_SHOWN)
    ctx.textAlign = left ? 'left' : 'right'
    const x = left ? 5 : W - 5
    shown.forEach((f, a) => {
      const y = H * 0.3 + a * 15
      ctx.globalAlpha = clamp((f.until - now) / FLOAT_FADE_MS, 0, 1)
      ctx.strokeText(f.character, x, y)
      ctx.fillText(f.character, x, y)
    })
  }
  ctx.restore()
}

// Draws the typing and rest states; `typing` is the typing record (pet.typing). False, with
// nothing drawn, before a pack with a keyboard and a typing atlas is there.
export function drawTyping(ctx, pet, typing, now) {
  const { w: W, h: H } = pet.canvas
  ctx.clearRect(0, 0, W, H)
  const pack = pet.pack
  const layout = keyboardLayout(pack, pet.canvas)
  if (!layout) return false
  const atlas = pack.manifest.cat.type
  const kb = pack.manifest.keyboard
  drawCatCell(ctx, pack.images?.[atlas.file], atlas, pet.frame, layout, typing)
  const keyboard = pack.images?.[kb.file]
  if (keyboard) ctx.drawImage(keyboard, layout.kx, layout.ky, layout.kw, layout.kh)
  if (typing) {
    drawHighlight(ctx, pack, typing, layout, now)
    drawFloating(ctx, typing, pet.canvas, now)
  }
  return true
}

// What the typing picture depends on; while something fades or lights up by the clock alone it
// gives the time, so the frame is always drawn.
export function typingFrameKey(pet, now) {
  const typing = pet.typing
  const lit = typing && typing.highlight.id !== null && now < typing.highlight.until
  if (lit || typing?.floating.some((f) => f.until > now)) return now
  return [
    pet.state,
    pet.frame,
    pet.canvas.w,
    pet.canvas.h,
    (typing?.lean.angle ?? 0).toFixed(4),
    (typing?.shift.value ?? 0).toFixed(2),
  ].join('|')
}
