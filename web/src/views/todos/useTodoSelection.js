// The to-dos view's selected row: kept in storage, restored once when the items first arrive, and
// followed by a jump from another window or the calendar (the list that shows it, scrolled to it).
import { computed, nextTick, watch } from 'vue'
import { itemId } from '../../core/items.js'
import { readKey, removeKey, writeKey } from '../../core/storage.js'
import { appState } from '../../core/store.js'
import { autoSelectTodo, jumpViewKey, KEY_TODO_SEL, readSelectedId } from './todoLists.js'

const JUMP_SCROLL_DELAY_MS = 30
// A jump asked for this recently is the reason the view is being opened.
const JUMP_FRESH_MS = 2000

// rows, source, viewKey and clock are the view's refs; scrollToRow(id) brings a row to the list's middle.
export function useTodoSelection({ rows, source, viewKey, clock, scrollToRow }) {
  const selected = computed(() => {
    const id = itemId(appState.todoSelId)
    return id === null ? null : (appState.items[id] ?? null)
  })

  // Once per mount, the first time the items arrive: the stored selection, or the first due row.
  // A choice the user made before then stands.
  let restored = false

  function select(id) {
    restored = true
    appState.todoSelId = id
    writeKey(KEY_TODO_SEL, String(id))
  }

  function clearSelection() {
    restored = true
    appState.todoSelId = null
    removeKey(KEY_TODO_SEL)
  }

  function runAutoSelect() {
    const id = autoSelectTodo(rows.value)
    if (id === null) appState.todoSelId = null
    else select(id)
  }

  watch(source, (list) => {
    if (restored || list.length === 0) return
    restored = true
    if (viewKey.value === 'trash') return
    const id = readSelectedId(readKey(KEY_TODO_SEL))
    const item = id === null ? undefined : appState.items[id]
    if (item && item.deleted === 0 && item.done === 0 && item.parentId === null) appState.todoSelId = id
    else runAutoSelect()
  })

  // After the list of the new view key is drawn.
  function scrollSelectedIntoMiddle() {
    nextTick(() =>
      setTimeout(() => {
        const id = itemId(appState.todoSelId)
        if (id !== null) scrollToRow(id)
      }, JUMP_SCROLL_DELAY_MS),
    )
  }

  function applyJump() {
    const item = selected.value
    if (!item) return
    viewKey.value = jumpViewKey(viewKey.value, item, clock.value)
    scrollSelectedIntoMiddle()
  }

  watch(
    () => appState.todoJumpAt,
    (at) => {
      if (at) applyJump()
    },
  )

  // On mount: a jump asked for just before the view opened wins over the stored selection.
  function takeFreshJump() {
    if (appState.todoJumpAt && Date.now() - appState.todoJumpAt < JUMP_FRESH_MS && selected.value) {
      restored = true
      applyJump()
    }
  }

  return { selected, select, clearSelection, takeFreshJump }
}
