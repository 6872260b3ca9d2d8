// The pet's own context menu as data: its pages and items, where the menu window goes, and the
// size the cat's window gets back when the menu closes.
import { flyClip } from './clips.js'
import { MENU_SIZE, SIT_SIZE } from './petGeometry.js'

const MAIN_ITEMS = Object.freeze([
  { id: 'expand', text: '展开面板' },
  { id: 'sleep', text: '睡一会' },
  { id: 'wake', text: '叫醒' },
  { id: 'fly', text: '飞一圈' },
  { id: 'qelhead', text: 'Qelu跳猫头' },
  { id: 'clips', text: '更多动作…', more: true },
  { id: 'qelsize', text: 'Qelu大小…' },
  { id: 'settings', text: '设置…' },
  { id: 'hide', text: '隐藏猫' },
])

const QEL_SIZE_ITEMS = Object.freeze([
  { id: 'qel:28', text: '小 28px' },
  { id: 'qel:36', text: '中 36px' },
  { id: 'qel:44', text: '大 44px' },
])

const TITLES = Object.freeze({ main: 'Mochet', clips: '更多动作', qelsize: 'Qelu大小' })

export const MENU_MIN_SIDE = 60

export function menuTitle(page) {
  return TITLES[page] ?? TITLES.main
}

// The items of one page; the clips page lists every clip but the flight, which has its own item.
export function menuItems(page, clips, labels) {
  if (page === 'qelsize') return QEL_SIZE_ITEMS
  if (page === 'clips') {
    return clips
      .filter((c) => c.name !== flyClip.name)
      .map((c) => ({ id: `clip:${c.name}`, text: labels[c.name] ?? c.name }))
  }
  return MAIN_ITEMS
}

// The menu window's top-left (physical px): level with the cat window's left, bottoms aligned,
// kept inside the monitor when there is one.
export function menuPlacement({ position, size, scale, monitor }) {
  const mw = Math.round(MENU_SIZE.width * scale)
  const mh = Math.round(MENU_SIZE.height * scale)
  let left = position.x
  let top = position.y + size.height - mh
  if (monitor) {
    left = Math.min(left, monitor.x + monitor.width - mw)
    top = Math.min(Math.max(top, monitor.y), monitor.y + monitor.height - mh)
  }
  return { x: Math.round(left), y: Math.round(top) }
}

// The logical size the cat window had when the menu opened.
export function restoredSize(saved) {
  if (!saved) return { width: SIT_SIZE.width, height: SIT_SIZE.height }
  return {
    width: Math.max(MENU_MIN_SIDE, Math.round(saved.width / saved.scale)),
    height: Math.max(MENU_MIN_SIDE, Math.round(saved.height / saved.scale)),
  }
}

// Items that need the cat awake: asked of a sleeping or dozing cat they wait for its wake-up.
export function needsAwakeCat(id) {
  return id === 'fly' || id === 'qelhead' || id.startsWith('clip:')
}
