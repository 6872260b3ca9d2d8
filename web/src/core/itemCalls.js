// The to-do views' server edits. Each is one request; the store takes only what the server
// confirmed, so a failure (including an answer that is no item, or a refused delete) leaves the
// store as the server last answered. Callers show the failure and run onLocalChange on success.
import { createItem, deleteItem, restoreItem, updateItem } from './endpoints.js'
import { itemId, normalizeItem } from './items.js'
import { removeItem, upsertItem } from './store.js'

export class RefusedError extends Error {
  constructor(message = '服务器未确认') {
    super(message)
    this.name = 'RefusedError'
  }
}

function confirmed(answer, id) {
  const item = normalizeItem(answer)
  if (!item || (id !== undefined && item.id !== id)) throw new RefusedError()
  return item
}

export async function saveItemFields(id, fields) {
  const key = itemId(id)
  if (key === null) throw new RefusedError()
  const item = confirmed(await updateItem(key, fields), key)
  upsertItem(item)
  return item
}

export async function createNewItem(fields) {
  const item = confirmed(await createItem(fields))
  upsertItem(item)
  return item
}

// The server answers a false value when it kept the item.
export async function trashItem(id) {
  const key = itemId(id)
  if (key === null) throw new RefusedError()
  if (!(await deleteItem(key))) throw new RefusedError()
  removeItem(key)
}

export async function restoreTrashedItem(id) {
  const key = itemId(id)
  if (key === null) throw new RefusedError()
  const item = confirmed(await restoreItem(key), key)
  upsertItem(item)
  return item
}
