// The to-dos view's own order per list: rows dragged to a place or moved one step by their arrows,
// kept in storage by view key.
import { onBeforeUnmount, ref } from 'vue'
import { readKey, writeKey } from '../../core/storage.js'
import { dropInsert, KEY_TODO_MANUAL_ORDER, parseManualOrder, swapAdjacent } from './todoLists.js'

// A click that ends a drop is not a click on the row.
const CLICK_MUTE_MS = 250

// rowIds() answers the ids of the rows as shown; viewKey is the view's ref.
export function useManualOrder({ rowIds, viewKey }) {
  const manualOrder = ref(parseManualOrder(readKey(KEY_TODO_MANUAL_ORDER)))
  const drag = ref({ sourceId: null, targetId: null })
  let clicksMutedUntil = 0
  let savedUserSelect = null

  function storeOrder(ids) {
    manualOrder.value = { ...manualOrder.value, [viewKey.value]: ids }
    writeKey(KEY_TODO_MANUAL_ORDER, JSON.stringify(manualOrder.value))
  }

  function onDragStart(event, item) {
    drag.value = { sourceId: item.id, targetId: null }
    if (event.dataTransfer) {
      event.dataTransfer.setData('text/plain', String(item.id))
      event.dataTransfer.effectAllowed = 'move'
    }
    savedUserSelect = document.body.style.userSelect
    document.body.style.userSelect = 'none'
  }

  // Only a drag that started on a row of this list can drop here; text from elsewhere cannot.
  function onDragOver(event, item) {
    if (drag.value.sourceId === null) return
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move'
    const targetId = item.id === drag.value.sourceId ? null : item.id
    if (drag.value.targetId !== targetId) drag.value = { ...drag.value, targetId }
  }

  function onDrop(event, item) {
    const sourceId = drag.value.sourceId
    if (sourceId === null) return
    event.preventDefault()
    const next = dropInsert(rowIds(), sourceId, item.id)
    if (next) {
      storeOrder(next)
      clicksMutedUntil = Date.now() + CLICK_MUTE_MS
    }
    endDrag()
  }

  function endDrag() {
    drag.value = { sourceId: null, targetId: null }
    if (savedUserSelect !== null) document.body.style.userSelect = savedUserSelect
    savedUserSelect = null
  }

  function moveRow(index, delta) {
    const next = swapAdjacent(rowIds(), index, delta)
    if (next) storeOrder(next)
  }

  const clicksMuted = () => Date.now() < clicksMutedUntil

  onBeforeUnmount(endDrag)
  return { manualOrder, drag, onDragStart, onDragOver, onDrop, endDrag, moveRow, clicksMuted }
}
