// The date popover window's side: placing itself for a request and saving what the user chose.
import { LogicalSize, PhysicalPosition } from '../framework/dpi.js'
import { quietly } from '../core/attempt.js'
import { notifyPopoverSaved, sendRemoteToast } from '../core/events.js'
import { updateItem } from '../core/endpoints.js'
import { showNotification } from '../core/reminders.js'
import { findAnchorMonitor, placeDatePop } from './placement.js'

export const SAVE_FAILED_BODY = '日期保存失败，请检查网络后重试'
export const REMOTE_TOAST_PREFIX = '日期保存失败：'
export const FALLBACK_REASON = '网络异常或登录已过期'

// Places the window for the request and a popover height; answers the placement (or null).
export async function applyDatePlacement(win, request, popoverHeight) {
  const monitors = await quietly(() => win.availableMonitors())
  const placement = placeDatePop(request, findAnchorMonitor(request, monitors ?? []), popoverHeight)
  if (!placement) return null
  await quietly(() => win.setSize(new LogicalSize(placement.width, placement.height)))
  await quietly(() => win.setPosition(new PhysicalPosition(placement.physical.x, placement.physical.y)))
  return placement
}

const reasonOf = (err) => {
  const msg = typeof err === 'string' ? err : err?.message
  return typeof msg === 'string' && msg ? msg : FALLBACK_REASON
}

// The id and origin are the request's at the time of the save: a request that arrives while the
// answer is on its way must not redirect it.
export async function saveDatePopChanges(request, changes) {
  if (!request || !changes || Object.keys(changes).length === 0) return
  const { id, origin } = request
  try {
    const item = await updateItem(id, { ...changes })
    await notifyPopoverSaved('datepop', item)
  } catch (err) {
    console.warn('[datepop] 保存失败', err?.code ?? '', reasonOf(err))
    await showNotification('tidlo', SAVE_FAILED_BODY)
    await sendRemoteToast(origin, REMOTE_TOAST_PREFIX + reasonOf(err))
  }
}
