// The to-dos list's right-click menu: pin or unpin the row, or move it to the trash. It closes on
// Escape and on a press outside it.
import { computed, nextTick, onBeforeUnmount, onMounted, ref } from 'vue'
import { itemId } from '../../core/items.js'
import { appState } from '../../core/store.js'
import { onLocalChange } from '../../core/sync.js'
import { showToast } from '../../core/toast.js'
import { saveItemFields, trashItem } from '../../core/itemCalls.js'

const PIN_FAILED = '置顶失败：网络异常或登录已过期'
const DELETE_FAILED = '删除失败：网络异常或登录已过期'

// select and clearSelection are the view's selection; trashed() runs after a delete the server took.
export function useTodoRowMenu({ select, clearSelection, trashed }) {
  // { x, y, id } of the open menu, or null.
  const menu = ref(null)
  // The drawn menu (a PinDeleteMenu).
  const menuEl = ref(null)

  function openMenu(event, item) {
    menu.value = { x: event.clientX, y: event.clientY, id: item.id }
  }

  const menuItem = computed(() => (menu.value ? appState.items[menu.value.id] ?? null : null))

  async function menuTogglePin() {
    const item = menuItem.value
    menu.value = null
    if (!item) return
    try {
      await saveItemFields(item.id, { pinned: 1 - item.pinned })
      onLocalChange()
    } catch {
      showToast(PIN_FAILED)
    }
  }

  // The editor of a selected row goes first (saving what it holds); a refused delete puts the
  // selection back, so nothing looks deleted that the server kept.
  async function menuDelete() {
    const item = menuItem.value
    menu.value = null
    if (!item) return
    const wasSelected = itemId(appState.todoSelId) === item.id
    if (wasSelected) {
      clearSelection()
      await nextTick()
    }
    try {
      await trashItem(item.id)
      trashed()
      onLocalChange()
    } catch {
      showToast(DELETE_FAILED)
      if (wasSelected && appState.todoSelId === null && appState.items[item.id]) select(item.id)
    }
  }

  function onDocumentMousedown(event) {
    if (menu.value && !menuEl.value?.contains(event.target)) menu.value = null
  }

  function onDocumentKeydown(event) {
    if (event.key === 'Escape') menu.value = null
  }

  onMounted(() => {
    document.addEventListener('mousedown', onDocumentMousedown)
    document.addEventListener('keydown', onDocumentKeydown)
  })
  onBeforeUnmount(() => {
    document.removeEventListener('mousedown', onDocumentMousedown)
    document.removeEventListener('keydown', onDocumentKeydown)
  })

  return { menu, menuEl, menuItem, openMenu, menuTogglePin, menuDelete }
}
