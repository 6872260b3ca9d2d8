// What the float view takes from subsystems that are not in the page yet: the popovers, the
// window backgrounds and weekly wallpaper, and the pet. Each keeps its final name and arguments;
// as a subsystem lands, its stand-in here becomes a re-export and the view does not change.
import { readKey } from '../core/storage.js'
import CatBallStandIn from './CatBallStandIn.vue'

export { openDatePop } from '../views/todos/popovers.js'

// The edit popover beside this window, for an item.
export { openEditPop } from '../popovers/launchers.js'

// Backgrounds: each window's target.
export { useBgTarget } from '../backgrounds/index.js'

export { refreshWeeklyWallpaper } from '../backgrounds/weekly.js'

// The pet: whether the ball has the cat form, the pack loader's reset, and the cat itself.
export function isCatSkinOn() {
  return readKey('tidlo-cat-skin') === '1'
}

export function resetPackCache() {}

export const CatBall = CatBallStandIn
