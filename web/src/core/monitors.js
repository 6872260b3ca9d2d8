// Monitors for the placement rules of the windows that place themselves (the float window, the
// popovers); rectangles in physical desktop pixels.

const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v))

// A monitor as a plain rectangle, from the framework's shape ({position, size}) or a plain one.
export function monitorRect(m) {
  if (!m || typeof m !== 'object') return null
  const x = m.position?.x ?? m.x
  const y = m.position?.y ?? m.y
  const width = m.size?.width ?? m.width
  const height = m.size?.height ?? m.height
  if (!finite(x, y, width, height) || width <= 0 || height <= 0) return null
  return { x, y, width, height }
}
