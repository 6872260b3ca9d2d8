// What the float view takes from subsystems that are not in the page yet: the popovers, the
// window backgrounds and weekly wallpaper, and the pet. Each keeps its final name and arguments;
// as a subsystem lands, its stand-in here becomes a re-export and the view does not change.
import { ref } from 'vue'
import { readKey } from '../core/storage.js'
import CatBallStandIn from './CatBallStandIn.vue'

export { openDatePop } from '../views/todos/popovers.js'

// The edit popover beside this window, for an item.
export { openEditPop } from '../popovers/launchers.js'

// Backgrounds: the float target (no picture until the background module exists) and the glass
// layer's style.
export function useBgTarget(_target) {
  return { url: ref(''), cfg: ref(null), reload() {} }
}

export function glassStyle(g) {
  const n = Number(g)
  const v = Math.min(100, Math.max(0, Number.isFinite(n) ? n : 0))
  const filter = `blur(${(v / 12).toFixed(1)}px) saturate(1.1)`
  return { backdropFilter: filter, WebkitBackdropFilter: filter, background: `rgba(255, 255, 255, ${(v * 0.0035).toFixed(3)})` }
}

export async function refreshWeeklyWallpaper() {
  return null
}

// The pet: whether the ball has the cat form, the pack loader's reset, and the cat itself.
export function isCatSkinOn() {
  return readKey('tidlo-cat-skin') === '1'
}

export function resetPackCache() {}

export const CatBall = CatBallStandIn
