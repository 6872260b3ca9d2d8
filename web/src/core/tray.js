// The tray menu's to-do entries, and the main window's answers to the tray's two actions. The
// sync engine starts the listening and hands in its own sync, which the answers end with.
import { toRaw } from 'vue'
import { invoke, isAppShell } from '../framework/core.js'
import { attempt } from './attempt.js'
import { updateItem } from './endpoints.js'
import { onPageEvent } from './events.js'
import { ITEM_TODO, itemId, normalizeItem } from './items.js'
import { todoOrder } from './order.js'
import { isMainWindow, pollReminders } from './reminders.js'
import { appState, upsertItem } from './store.js'

export const TRAY_TODO_LIMIT = 10
export const UNTITLED = '未命名'

// The raw sort number decides the mark: a stored 0 and 1 are both unmarked.
export function urgencyMark(sortNo) {
  if (sortNo >= 3) return '🔴 '
  if (sortNo === 2) return '🟠 '
  return ''
}

export function trayLabel(item) {
  return urgencyMark(item.sortNo) + (item.title || UNTITLED)
}

// The first `limit` items in todoOrder, ties in their given order, as a stable sort would give
// them: the tray wants ten rows, not thousands of items put in order after every sync.
export function firstInTodoOrder(items, limit) {
  const best = []
  for (const item of items) {
    if (best.length === limit && todoOrder(item, best[limit - 1]) >= 0) continue
    let at = best.length
    while (at > 0 && todoOrder(item, best[at - 1]) < 0) at -= 1
    best.splice(at, 0, item)
    if (best.length > limit) best.pop()
  }
  return best
}

// The most urgent open top-level to-dos, shared ones included, as the shell shows them.
export function trayTodos(items = Object.values(toRaw(appState.items))) {
  const open = items.filter(
    (item) => item.type === ITEM_TODO && item.deleted === 0 && item.done === 0 && item.parentId === null,
  )
  return firstInTodoOrder(open, TRAY_TODO_LIMIT).map((item) => ({ id: item.id, label: trayLabel(item) }))
}

// Sent whether or not the list changed: the shell compares it with what it shows.
export function pushTrayTodos() {
  if (!isAppShell()) return
  // A tray that cannot take the list keeps the one it has.
  attempt(() => invoke('set_tray_todos', { todos: trayTodos() }))
}

// A to-do entry was clicked: its done flag flips on the server, then the store catches up. No
// subtask question and no action line here, unlike ticking it in a list.
export async function onTrayTodoClick(payload, sync) {
  try {
    const id = itemId(payload)
    const item = id === null ? undefined : appState.items[id]
    if (!item) return
    const answer = await updateItem(id, { done: item.done === 1 ? 0 : 1 })
    const confirmed = normalizeItem(answer)
    if (!confirmed || confirmed.id !== id) return
    upsertItem(answer)
    pushTrayTodos()
    await sync({ quiet: false })
  } catch {
    // the menu shows the server's state again at the next push
  }
}

export function onTraySync(sync) {
  // One failing step does not stop the other.
  for (const step of [() => sync({ quiet: false }), pollReminders]) attempt(step)
}

let listening = false

// Once per page, in the main window; the listeners stay for the page's lifetime.
export async function listenTrayEvents(sync) {
  if (!isAppShell() || !isMainWindow() || listening) return
  listening = true
  await onPageEvent('tray-todo-click', (payload) => onTrayTodoClick(payload, sync))
  await onPageEvent('tray-sync', () => onTraySync(sync))
}

// Back to a fresh page; for tests.
export function resetTrayState() {
  listening = false
}
