// Open requests as the popovers accept them. They arrive from other windows' pages, and their
// ids go into request paths and their origins name the window that is answered, so anything
// out of shape is refused.
import { itemId, normalizeItem } from '../core/items.js'
import { ORIGINS } from './launchers.js'

const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v))
const timeOrNull = (v) => (finite(v) && v > 0 ? v : null)
const originOf = (v) => (ORIGINS.includes(v) ? v : null)

export function readDatePopRequest(raw) {
  if (!raw || typeof raw !== 'object') return null
  const origin = originOf(raw.origin)
  const id = itemId(raw.id)
  if (!origin || id === null || !finite(raw.ax, raw.ay)) return null
  return {
    origin,
    id,
    dueAt: timeOrNull(raw.dueAt),
    endAt: timeOrNull(raw.endAt),
    remindAt: timeOrNull(raw.remindAt),
    repeatMask: Number.isSafeInteger(raw.repeatMask) && raw.repeatMask > 0 ? raw.repeatMask : 0,
    ax: raw.ax,
    ay: raw.ay,
    scale: raw.scale,
  }
}

function rectOf(r) {
  if (!r || typeof r !== 'object' || !finite(r.left, r.top, r.right, r.bottom)) return null
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
}

export function readEditPopRequest(raw) {
  if (!raw || typeof raw !== 'object') return null
  const origin = originOf(raw.origin)
  const draft = raw.draft === true
  const item = draft ? normalizeItem({ ...(raw.item ?? {}), id: 1, type: 2 }) : normalizeItem(raw.item)
  if (!origin || !item) return null
  if (draft) item.id = 0
  const request = { origin, item, rect: rectOf(raw.rect), panel: rectOf(raw.panel), scale: raw.scale }
  if (draft) {
    request.draft = true
    request.extras = raw.extras && typeof raw.extras === 'object' ? raw.extras : {}
  }
  return request
}
