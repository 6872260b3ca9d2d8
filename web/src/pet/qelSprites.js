// The Qelu balls' four pictures from the pet pack, how one is drawn, and the ball size setting.
import { readKey, writeKey } from '../core/storage.js'
import { deepFreeze } from './deepFreeze.js'

// Sprite name → its pack asset and the rectangle [x, y, w, h] of that picture holding the ball.
export const qelSprites = deepFreeze({
  eyes1: { file: 'A06_ball_eyes1.png', src: [120, 99, 88, 82] },
  eyes2: { file: 'A07_ball_eyes2.png', src: [122, 125, 85, 85] },
  open1: { file: 'A11_ball_open1.png', src: [127, 377, 84, 76] },
  open2: { file: 'A12_ball_open2.png', src: [124, 381, 90, 71] },
})

// A sprite drawn at size s is scaled by s ÷ this.
export const QEL_SPRITE_SIZE = 88

const KEY_QEL_SIZE = 'tidlo-qel-size'
const QEL_SIZE_DEFAULT = 36
const QEL_SIZE_MIN = 22
const QEL_SIZE_MAX = 46

// The ball size in px: the stored number when it is one within 22–46, else 36.
export function getQelSize() {
  // no key reads as 0, which is out of range like any other bad text
  const n = Number(readKey(KEY_QEL_SIZE))
  return Number.isFinite(n) && n >= QEL_SIZE_MIN && n <= QEL_SIZE_MAX ? n : QEL_SIZE_DEFAULT
}

export function setQelSize(size) {
  writeKey(KEY_QEL_SIZE, String(size))
}

// The sprites of one page, loaded through `loadSheet` (asset file name → picture or null) at most
// once until reset, so every caller shares one load.
export function createQelSprites(loadSheet) {
  let loaded = new Map()
  let pending = null

  // One after the other, into a map of its own, so a load outrun by a reset fills nothing drawn.
  async function loadAll(into) {
    for (const [name, sprite] of Object.entries(qelSprites)) {
      try {
        const picture = await loadSheet(sprite.file)
        if (picture) into.set(name, { picture, src: sprite.src })
      } catch {
        // a sprite that cannot load is simply not drawn
      }
    }
    return into.size > 0
  }

  // Whether at least one sprite could be loaded.
  function loadQelSprites() {
    pending ??= loadAll(loaded)
    return pending
  }

  // Draws sprite `name` centred on (x, y) at `size` px; a sprite that is not loaded draws nothing.
  function drawQel(ctx, x, y, size, name, opacity = 1) {
    const sprite = loaded.get(name)
    if (!sprite) return
    const d = size / QEL_SPRITE_SIZE
    const [sx, sy, sw, sh] = sprite.src
    ctx.save()
    ctx.globalAlpha = opacity
    ctx.drawImage(sprite.picture, sx, sy, sw, sh, x - (sw * d) / 2, y - (sh * d) / 2, sw * d, sh * d)
    ctx.restore()
  }

  // Forgets the sprites, for a pack that has just been replaced.
  function resetQelSprites() {
    loaded = new Map()
    pending = null
  }

  return { loadQelSprites, drawQel, resetQelSprites }
}
