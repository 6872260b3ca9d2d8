// The server's trash as the to-dos view shows it: loaded on mount, when the trash is opened and a
// while after each sync, with restore and the two-click purge of one row.
import { markRaw, onBeforeUnmount, ref, shallowRef, watch } from 'vue'
import { fetchTrash, purgeItem } from '../../core/endpoints.js'
import { normalizeItem } from '../../core/items.js'
import { appState } from '../../core/store.js'
import { onLocalChange } from '../../core/sync.js'
import { showToast } from '../../core/toast.js'
import { useArming } from '../../core/useArming.js'
import { restoreTrashedItem } from '../../core/itemCalls.js'

const RESTORE_FAILED = '恢复失败：网络异常或登录已过期'
const PURGE_FAILED = '彻底删除失败：网络异常或登录已过期'
const TRASH_FAILED = '加载垃圾箱失败'
const TRASH_DEBOUNCE_MS = 350

// viewKey is the view's ref: a failed load is named only while the trash is shown.
export function useTodoTrash(viewKey) {
  // Replaced whole on each change and read only: no proxy over each of thousands of records.
  const trashList = shallowRef([])
  const trashLoading = ref(false)
  let trashTicket = 0
  let trashTimer = null

  async function loadTrash() {
    const ticket = ++trashTicket
    trashLoading.value = true
    try {
      const list = await fetchTrash()
      if (!Array.isArray(list)) throw new Error('bad trash')
      if (ticket !== trashTicket) return
      trashList.value = list
        .map(normalizeItem)
        .filter(Boolean)
        .map((item) => markRaw(item))
    } catch {
      if (ticket === trashTicket && viewKey.value === 'trash') showToast(TRASH_FAILED)
    } finally {
      if (ticket === trashTicket) trashLoading.value = false
    }
  }

  function scheduleTrashLoad() {
    if (trashTimer !== null) clearTimeout(trashTimer)
    trashTimer = setTimeout(() => {
      trashTimer = null
      loadTrash()
    }, TRASH_DEBOUNCE_MS)
  }

  watch(viewKey, (key) => {
    if (key === 'trash') scheduleTrashLoad()
  })
  watch(() => appState.syncTime, scheduleTrashLoad)

  const drop = (row) => {
    trashList.value = trashList.value.filter((t) => t.id !== row.id)
  }

  async function restore(row) {
    try {
      await restoreTrashedItem(row.id)
      drop(row)
      onLocalChange()
      showToast('已恢复')
    } catch {
      showToast(RESTORE_FAILED)
    }
  }

  // One row's purge button is armed at a time; while one purge runs, the others wait.
  const purgeArming = useArming()
  const purging = ref(false)

  async function purge(row) {
    purging.value = true
    try {
      await purgeItem(row.id)
      drop(row)
      return true
    } catch {
      showToast(PURGE_FAILED)
      return false
    } finally {
      purging.value = false
    }
  }

  onBeforeUnmount(() => {
    if (trashTimer !== null) clearTimeout(trashTimer)
  })

  return { trashList, trashLoading, loadTrash, restore, purgeArming, purging, purge }
}
