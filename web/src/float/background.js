// The floating panel's background: the float keys in local storage and the float background
// target feed one picture with its blur, dim and glass; the later change wins.
import { glassStyle } from '../backgrounds/layerStyles.js'
import { cssBgUrl, safeBgUrl } from '../backgrounds/safeUrl.js'

export const KEY_FLOAT_BG = 'tidlo-float-bg'
export const KEY_FLOAT_BG_BLUR = 'tidlo-float-bgblur'
export const KEY_FLOAT_BG_DIM = 'tidlo-float-bgdim'
export const KEY_FLOAT_GLASS = 'tidlo-float-glass'
export const KEY_FLOAT_BG_COLOR = 'tidlo-float-bgcolor'

export const DEFAULT_BLUR = 2
export const DEFAULT_DIM = 58
export const DEFAULT_GLASS = 15

// Absent → the default; present → its number when finite, else the default.
export function readNumber(raw, fallback) {
  if (raw === null || raw === undefined) return fallback
  const n = Number(raw)
  return Number.isFinite(n) ? n : fallback
}

// The base glass also falls back when it is empty or 0.
export function readBaseGlass(raw) {
  if (raw === null || raw === undefined || raw === '') return DEFAULT_GLASS
  const n = Number(raw)
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_GLASS
}

const COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i

export function safeColour(value) {
  return typeof value === 'string' && COLOUR.test(value.trim()) ? value.trim() : ''
}

// The background as the float keys describe it.
export function bgFromKeys(read) {
  return {
    image: safeBgUrl(read(KEY_FLOAT_BG) ?? ''),
    blur: readNumber(read(KEY_FLOAT_BG_BLUR), DEFAULT_BLUR),
    dim: readNumber(read(KEY_FLOAT_BG_DIM), DEFAULT_DIM),
    glass: readNumber(read(KEY_FLOAT_GLASS), DEFAULT_GLASS),
    baseGlass: readBaseGlass(read(KEY_FLOAT_GLASS)),
    baseColour: safeColour(read(KEY_FLOAT_BG_COLOR)),
  }
}

// The float target's picture replaces the current one with its own settings; a target without a
// picture leaves the current background as it is (null).
export function bgFromTarget(url, cfg, current) {
  const image = safeBgUrl(url)
  if (!image) return null
  const pick = (key, fallback) => readNumber(cfg?.[key], fallback)
  return {
    ...current,
    image,
    blur: pick('blur', current.blur),
    dim: pick('dim', current.dim),
    glass: pick('glass', current.glass),
  }
}

const isMacAgent = (userAgent) => /mac/i.test(String(userAgent ?? ''))

// The panel's own colour: the base colour when no picture is shown and one is set; else white
// at an alpha from the base glass.
export function panelBackground({ image, baseColour, baseGlass }, userAgent) {
  if (!image && baseColour) return baseColour
  const g = readNumber(baseGlass, DEFAULT_GLASS)
  const alpha = isMacAgent(userAgent) ? Math.min(0.92, 0.2 + (g / 100) * 0.7) : (g / 100) * 0.6
  return `rgba(255, 255, 255, ${Number(alpha.toFixed(3))})`
}

// The layers under the content while a picture is shown.
export function imageLayerStyle({ image, blur }) {
  return {
    backgroundImage: cssBgUrl(image),
    filter: `blur(${readNumber(blur, DEFAULT_BLUR)}px) saturate(1.02)`,
    transform: 'scale(1.06)',
  }
}

export function dimLayerStyle({ dim }) {
  return { background: `rgba(246, 247, 249, ${readNumber(dim, DEFAULT_DIM) / 100})` }
}

// The panel's picture, veil and glass as the background layer draws them; null without a picture.
export function floatLayerStyles(bg) {
  if (!bg?.image) return null
  return { image: imageLayerStyle(bg), veil: dimLayerStyle(bg), glass: glassStyle(bg.glass) }
}
