// A list's right-click menu of a row: pin or unpin the item, or delete it the list's own way. It
// closes on Escape and on a press outside it.
import { computed, onBeforeUnmount, onMounted, ref } from 'vue'
import { appState } from './store.js'
import { onLocalChange } from './sync.js'
import { showToast } from './toast.js'
import { saveItemFields } from './itemCalls.js'

const PIN_FAILED = '置顶失败：网络异常或登录已过期'

// remove(item) deletes the item once the menu has closed.
export function useRowMenu({ remove }) {
  // { x, y, id } of the open menu, or null.
  const menu = ref(null)
  // The drawn menu (a PinDeleteMenu).
  const menuEl = ref(null)

  function openMenu(event, item) {
    menu.value = { x: event.clientX, y: event.clientY, id: item.id }
  }

  const menuItem = computed(() => (menu.value ? (appState.items[menu.value.id] ?? null) : null))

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

  async function menuDelete() {
    const item = menuItem.value
    menu.value = null
    if (item) await remove(item)
  }

  // Caught on the way down, so a press that something stops on its way up still closes the menu.
  function onDocumentMousedown(event) {
    if (menu.value && !menuEl.value?.contains(event.target)) menu.value = null
  }

  function onDocumentKeydown(event) {
    if (event.key === 'Escape') menu.value = null
  }

  onMounted(() => {
    document.addEventListener('mousedown', onDocumentMousedown, true)
    document.addEventListener('keydown', onDocumentKeydown)
  })
  onBeforeUnmount(() => {
    document.removeEventListener('mousedown', onDocumentMousedown, true)
    document.removeEventListener('keydown', onDocumentKeydown)
  })

  return { menu, menuEl, menuItem, openMenu, menuTogglePin, menuDelete }
}
