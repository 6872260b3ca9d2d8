// Styles of a background's three layers: the picture, the light veil and the frosted glass.
import { cssBgUrl, safeBgUrl } from './safeUrl.js'

const num = (v, fallback = 0) => (Number.isFinite(Number(v)) ? Number(v) : fallback)
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export function glassStyle(g) {
  const v = clamp(num(g), 0, 100)
  const filter = `blur(${(v / 12).toFixed(1)}px) saturate(1.1)`
  return {
    backdropFilter: filter,
    WebkitBackdropFilter: filter,
    background: `rgba(255, 255, 255, ${(v * 0.0035).toFixed(3)})`,
  }
}

export function veilAlpha(dim) {
  return clamp(num(dim) / 100, 0, 0.95)
}

// null while there is no (safe) picture: nothing is drawn then.
export function bgLayerStyles(url, cfg) {
  const safe = safeBgUrl(url)
  if (!safe) return null
  const c = cfg ?? {}
  return {
    image: { backgroundImage: cssBgUrl(safe), filter: `blur(${Math.max(0, num(c.blur))}px) saturate(1.03)` },
    veil: { background: `rgba(246, 247, 249, ${veilAlpha(c.dim)})` },
    glass: glassStyle(c.glass),
  }
}
