// The launchers every listing window runs: they find where the clicked element sits on the
// desktop and send the popover its open request once it is ready (or after the wait).
import { currentLabel, isAppShell } from '../framework/core.js'
import { getCurrentWindow } from '../framework/window.js'
import { WebviewWindow } from '../framework/webviewWindow.js'
import { isPopoverReady, openEvent, POPOVER_WAIT_MS, sendTo, waitPopoverReady } from '../core/events.js'
import { itemId } from '../core/items.js'
import { safeScale } from './placement.js'

export const ORIGINS = Object.freeze(['main', 'float', 'quickpop'])

async function popoverExists(label) {
  try {
    return Boolean(await WebviewWindow.getByLabel(label))
  } catch {
    return false
  }
}

async function readOwnWindow(withSize) {
  const win = getCurrentWindow()
  const [pos, scale, size] = await Promise.all([
    win.outerPosition(),
    win.scaleFactor().catch(() => 1),
    withSize ? win.outerSize() : null,
  ])
  return { pos, scale: safeScale(scale), size }
}

function elementRect(element) {
  try {
    const r = element?.getBoundingClientRect?.()
    if (r && [r.left, r.top, r.right, r.bottom].every(Number.isFinite)) return r
  } catch {
    // a detached element has no place
  }
  return null
}

const timeOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null)

export function datePopRequest(item, own, rect) {
  const r = rect ?? { left: 0, top: 0, width: 0, bottom: 0 }
  const width = Number.isFinite(r.width) ? r.width : r.right - r.left
  return {
    origin: currentLabel(),
    id: itemId(item.id),
    dueAt: timeOrNull(item.dueAt),
    endAt: timeOrNull(item.endAt),
    remindAt: timeOrNull(item.remindAt),
    repeatMask: Number.isSafeInteger(item.repeatMask) && item.repeatMask > 0 ? item.repeatMask : 0,
    ax: own.pos.x + (r.left + width / 2) * own.scale,
    ay: own.pos.y + r.bottom * own.scale,
    scale: own.scale,
  }
}

export function editPopRequest(item, own, rect, draft = null) {
  const s = own.scale
  const panel = {
    left: own.pos.x,
    top: own.pos.y,
    right: own.pos.x + own.size.width,
    bottom: own.pos.y + own.size.height,
  }
  const onDesktop = rect
    ? {
        left: own.pos.x + rect.left * s,
        top: own.pos.y + rect.top * s,
        right: own.pos.x + rect.right * s,
        bottom: own.pos.y + rect.bottom * s,
      }
    : { ...panel }
  const request = {
    origin: currentLabel(),
    item: JSON.parse(JSON.stringify(item ?? {})),
    rect: onDesktop,
    panel,
    scale: s,
  }
  if (draft) {
    request.draft = true
    request.extras = draft.extras && typeof draft.extras === 'object' ? { ...draft.extras } : {}
  }
  return request
}

async function launch(label, build) {
  if (!isAppShell()) return
  try {
    if (!(await popoverExists(label))) return
    if (!isPopoverReady(label)) await waitPopoverReady(label, POPOVER_WAIT_MS)
    const request = await build()
    if (request) await sendTo(label, openEvent(label), request)
  } catch {
    // a popover that cannot be opened stays closed
  }
}

export function openDatePop(item, element) {
  return launch('datepop', async () => {
    if (!item || itemId(item.id) === null) return null
    return datePopRequest(item, await readOwnWindow(false), elementRect(element))
  })
}

export function openEditPop(item, element) {
  return launch('editpop', async () => {
    if (!item || itemId(item.id) === null) return null
    return editPopRequest(item, await readOwnWindow(true), elementRect(element))
  })
}

export function openEditPopDraft(draft, extras, element) {
  return launch('editpop', async () =>
    editPopRequest({ ...(draft ?? {}), id: 0 }, await readOwnWindow(true), elementRect(element), {
      extras: extras ?? {},
    }),
  )
}
