// The to-dos list's right-click menu: the shared row menu, with the list's own delete that minds
// the selection.
import { nextTick } from 'vue'
import { itemId } from '../../core/items.js'
import { appState } from '../../core/store.js'
import { onLocalChange } from '../../core/sync.js'
import { showToast } from '../../core/toast.js'
import { trashItem } from '../../core/itemCalls.js'
import { useRowMenu } from '../../core/useRowMenu.js'

const DELETE_FAILED = '删除失败：网络异常或登录已过期'

// select and clearSelection are the view's selection; trashed() runs after a delete the server took.
export function useTodoRowMenu({ select, clearSelection, trashed }) {
  // The editor of a selected row goes first (saving what it holds); a refused delete puts the
  // selection back, so nothing looks deleted that the server kept.
  async function remove(item) {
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

  return useRowMenu({ remove })
}
