// Each window's own view, loaded on its own: a window's first load carries no other window's
// code. One load per view, so the page's entry can start it before the root's code has arrived.
import { currentLabel, isAppShell } from '../framework/core.js'
import { viewForLabel } from './dispatch.js'
import { onceLoaders } from './viewLoading.js'

const VIEWS = {
  main: () => import('../views/MainView.vue'),
  float: () => import('../float/FloatView.vue'),
  datepop: () => import('../popovers/DatePopView.vue'),
  editpop: () => import('../popovers/EditPopView.vue'),
  quickpop: () => import('../quickpop/QuickPopView.vue'),
  qel: () => import('../pet/QelPetView.vue'),
}

// The bridge carries the label from the first script on, so a popover never flashes the main view.
export function windowViewKey() {
  return isAppShell() ? viewForLabel(currentLabel()) : 'main'
}

const load = onceLoaders(VIEWS)

// The module of the view `key` (main for anything unknown); a failed load is tried again next time.
export function loadWindowView(key) {
  return load(Object.hasOwn(VIEWS, key) ? key : 'main')
}
