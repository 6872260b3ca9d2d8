// The sidebar's edits of lists, groups and tags: a new one from the field under the tabs, a rename
// in place and a confirmed delete. Rename and delete share one busy flag: neither starts while the
// other runs.
import { nextTick, onBeforeUnmount, ref, watch } from 'vue'
import { createCollection, deleteCollection, updateCollection } from '../../core/endpoints.js'
import { createEnterGuard } from '../../core/enterKey.js'
import { itemId } from '../../core/items.js'
import { appState, setCollections } from '../../core/store.js'
import { loadCollections, onLocalChange } from '../../core/sync.js'
import { askConfirm, showToast } from '../../core/toast.js'
import { createInlineEdit } from './inlineEdit.js'
import { collectionKey, deleteConfirmRequest, dimensionOf, failureText, TEXTS } from './sidebarRules.js'

const firstOf = (el) => (Array.isArray(el) ? el[0] : el)

// dimension and viewKey are the sidebar's models.
export function useCollectionEdits({ dimension, viewKey }) {
  // A write the server took stays visible even when the reload after it fails.
  function patchCollections(dim, change) {
    const field = dimensionOf(dim)?.field
    if (!field) return
    setCollections({ [field]: change(appState.collections[field] ?? []) })
  }

  const createOpen = ref(false)
  const createText = ref('')
  const createBusy = ref(false)
  const createInput = ref(null)
  const createEnter = createEnterGuard()

  async function openCreate() {
    createOpen.value = true
    await nextTick()
    createInput.value?.focus()
  }

  function closeCreate() {
    if (createBusy.value) return
    createOpen.value = false
  }

  function onCreateKeydown(event) {
    if (event.key === 'Escape') {
      closeCreate()
      return
    }
    if (createEnter.isSubmitEnter(event)) {
      event.preventDefault()
      submitCreate()
    }
  }

  async function submitCreate() {
    const name = createText.value.trim()
    const dim = dimension.value
    if (createBusy.value || !name || !dimensionOf(dim)?.field) return
    createBusy.value = true
    try {
      const made = await createCollection(dim, name)
      const id = itemId(made?.id)
      if (!(await loadCollections()) && id !== null) {
        patchCollections(dim, (list) =>
          list.some((c) => c.id === id) ? list : [...list, { ...made, id, name: made.name ?? name }],
        )
      }
      createText.value = ''
      createOpen.value = false
      if (id !== null) viewKey.value = collectionKey(dim, id)
      onLocalChange()
    } catch (err) {
      showToast(failureText(err, TEXTS.createFailed))
    } finally {
      createBusy.value = false
    }
  }

  const editBusy = ref(false)
  // { dim, id, text } of the rename under way, or null.
  const renaming = ref(null)
  const renameInput = ref(null)
  let renameEdit = null

  function endRename() {
    renameEdit?.dispose()
    renameEdit = null
    renaming.value = null
  }

  async function startRename(c) {
    endRename()
    const dim = dimension.value
    renaming.value = { dim, id: c.id, text: c.name }
    renameEdit = createInlineEdit({ commit: commitRename, cancel: endRename })
    await nextTick()
    const el = firstOf(renameInput.value)
    el?.focus()
    el?.select()
  }

  function commitRename() {
    const r = renaming.value
    if (!r) return true
    const name = r.text.trim()
    if (!name) {
      endRename()
      return true
    }
    // Busy: the edit stays open with its text, for another Enter once the other request is done.
    if (editBusy.value) return false
    endRename()
    runRename(r.dim, r.id, name)
    return true
  }

  async function runRename(dim, id, name) {
    editBusy.value = true
    try {
      await updateCollection(dim, id, { name })
      if (!(await loadCollections()))
        patchCollections(dim, (list) => list.map((c) => (c.id === id ? { ...c, name } : c)))
      onLocalChange()
    } catch (err) {
      showToast(failureText(err, TEXTS.renameFailed))
    } finally {
      editBusy.value = false
    }
  }

  // The rename field's events, for the edit under way.
  const renameField = {
    compositionStart: () => renameEdit?.compositionStart(),
    compositionEnd: () => renameEdit?.compositionEnd(),
    keydown: (event) => renameEdit?.keydown(event),
    blur: () => renameEdit?.blur(),
  }

  async function removeCollection(c) {
    if (editBusy.value) return
    const dim = dimension.value
    if (!dimensionOf(dim)?.field) return
    if (!(await askConfirm(deleteConfirmRequest(dim, c.name)))) return
    if (editBusy.value) return
    editBusy.value = true
    try {
      // An answer of false is the server saying no, not a delete that happened.
      if ((await deleteCollection(dim, c.id)) === false) throw new Error(TEXTS.deleteFailed)
      if (!(await loadCollections())) patchCollections(dim, (list) => list.filter((x) => x.id !== c.id))
      if (viewKey.value === collectionKey(dim, c.id)) viewKey.value = 'today'
      onLocalChange()
    } catch (err) {
      showToast(failureText(err, TEXTS.deleteFailed))
    } finally {
      editBusy.value = false
    }
  }

  // A rename whose row goes away (another tab) ends without saving.
  watch(dimension, () => {
    if (renaming.value) endRename()
  })

  onBeforeUnmount(endRename)

  return {
    createOpen,
    createText,
    createBusy,
    createInput,
    createEnter,
    openCreate,
    closeCreate,
    onCreateKeydown,
    renaming,
    renameInput,
    renameField,
    startRename,
    removeCollection,
  }
}
