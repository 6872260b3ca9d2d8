// The edit popover's working state and its saves: autosave of the text, one-field saves from the
// toolbar, the draft's creation, and closing.
import { reactive, toRaw } from 'vue'
import { PhysicalPosition } from '../framework/dpi.js'
import { quietly } from '../core/attempt.js'
import { broadcast, notifyPopoverClosed, notifyPopoverSaved } from '../core/events.js'
import { createItem, updateItem } from '../core/endpoints.js'
import { normalizeItem } from '../core/items.js'
import { readKey, writeKey } from '../core/storage.js'
import {
  ADD_FAILED_TEXT,
  BLANK_DRAFT_TEXT,
  SAVE_FAILED_TEXT,
  STAY_KEY,
  dateChipFields,
  draftBody,
  firstSentenceTitle,
} from './editRules.js'
import { placeEditPopover } from './placement.js'
import { readEditPopRequest } from './requests.js'

export const AUTOSAVE_MS = 800
export const COMPOSITION_GRACE_MS = 150
const TEXT_FIELDS = ['title', 'content']

export function createEditPop({ win, focusTitle = () => {}, afterRender = () => Promise.resolve() }) {
  const state = reactive({
    request: null,
    work: null,
    title: '',
    content: '',
    draft: false,
    extras: {},
    datePanelOpen: false,
    urgencyOpen: false,
    adding: false,
    error: '',
    stay: readKey(STAY_KEY) === '1',
    composing: false,
    lastCompositionEnd: 0,
    shown: false,
  })

  let timer = null
  // What the server last confirmed for the open item, and the text last handed to a save: a
  // failed save leaves the text pending so the next flush sends it again.
  let session = null
  // Saves go out one after the other, so an older answer can never land after a newer one.
  let chain = Promise.resolve()

  function clearTimer() {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function scheduleEditPopSave() {
    if (state.composing) return
    clearTimer()
    timer = setTimeout(flushEditPop, AUTOSAVE_MS)
  }

  function flushEditPop() {
    clearTimer()
    if (state.composing || !state.work) return undefined
    const title = state.title.trim()
    const content = state.content
    if (state.draft) {
      state.work.title = title
      state.work.content = content
      return undefined
    }
    const flushed = session.flushed
    if (title === flushed.title && content === flushed.content && !session.textPending) return undefined
    session.flushed = { title, content }
    if (title) state.work.title = title
    state.work.content = content
    return saveEditPopChanges(TEXT_FIELDS)
  }

  // Saves the named fields of the working copy: every window first gets the local copy, then the
  // server's answer. Everything the save needs is taken now, before the first wait.
  function saveEditPopChanges(fields) {
    if (!state.request || state.draft || !Array.isArray(fields) || fields.length === 0) return undefined
    const own = session
    const id = state.request.item.id
    const body = Object.fromEntries(fields.map((f) => [f, state.work[f] ?? null]))
    const local = { ...state.work }
    if (fields.some((f) => TEXT_FIELDS.includes(f))) own.textPending = false
    notifyPopoverSaved('editpop', local)
    chain = chain.then(async () => {
      try {
        const answer = await updateItem(id, body)
        const item = normalizeItem(answer)
        if (item) own.confirmed = item
        await notifyPopoverSaved('editpop', answer)
        if (session === own) state.error = ''
      } catch {
        if (session === own) {
          state.error = SAVE_FAILED_TEXT
          for (const f of fields) {
            if (TEXT_FIELDS.includes(f)) own.textPending = true
            else if (state.work) state.work[f] = own.confirmed[f]
          }
        }
        // The other windows were sent the local copy; put them back on what the server holds.
        await notifyPopoverSaved('editpop', { ...own.confirmed })
      }
    })
    return chain
  }

  async function handleEditPopOpen(raw) {
    const request = readEditPopRequest(raw)
    if (!request) return
    flushEditPop()
    state.composing = false
    state.lastCompositionEnd = 0
    state.draft = request.draft === true
    state.extras = request.extras ?? {}
    state.error = ''
    state.request = request
    state.work = { ...request.item }
    state.title = request.item.title
    state.content = request.item.content ?? ''
    state.datePanelOpen = false
    state.urgencyOpen = false
    session = {
      confirmed: { ...request.item },
      flushed: { title: request.item.title, content: request.item.content ?? '' },
      textPending: false,
    }
    const placed = placeEditPopover(request, (await quietly(() => win.availableMonitors())) ?? [])
    if (placed) await quietly(() => win.setPosition(new PhysicalPosition(placed.physical.x, placed.physical.y)))
    await afterRender()
    if (toRaw(state.request) !== request) return
    focusTitle()
    state.shown = true
    await quietly(() => win.show())
    await quietly(() => win.setFocus())
  }

  function setFields(fields) {
    if (!state.work) return undefined
    Object.assign(state.work, fields)
    return saveEditPopChanges(Object.keys(fields))
  }

  const applyDateChip = (chip) => setFields(dateChipFields(chip))
  const togglePinned = () => setFields({ pinned: state.work?.pinned === 1 ? 0 : 1 })
  const toggleDone = () => setFields({ done: state.work?.done === 1 ? 0 : 1 })

  function chooseUrgency(level) {
    state.urgencyOpen = false
    if (!state.work || Math.max(1, state.work.sortNo ?? 0) === level) return undefined
    return setFields({ sortNo: level })
  }

  function saveDates(changes) {
    state.datePanelOpen = false
    const fields = {}
    for (const key of ['dueAt', 'endAt', 'remindAt', 'repeatMask'])
      if (key in (changes ?? {})) fields[key] = changes[key]
    if (Object.keys(fields).length === 0) return undefined
    return setFields(fields)
  }

  function toggleStay() {
    state.stay = !state.stay
    writeKey(STAY_KEY, state.stay ? '1' : '0')
  }

  async function addDraftTodo() {
    if (!state.work || state.adding) return false
    const title = state.title.trim() || firstSentenceTitle(state.content)
    if (!title) {
      state.error = BLANK_DRAFT_TEXT
      return false
    }
    state.error = ''
    state.adding = true
    try {
      const created = await createItem(draftBody(state.work, title, state.content, state.extras))
      await notifyPopoverSaved('editpop', created)
      await broadcast('tidlo-item-created', created)
      await closeEditPop()
      return true
    } catch {
      state.error = ADD_FAILED_TEXT
      return false
    } finally {
      state.adding = false
    }
  }

  async function closeEditPop() {
    state.composing = false
    flushEditPop()
    state.datePanelOpen = false
    state.urgencyOpen = false
    state.shown = false
    if (state.request) await notifyPopoverClosed('editpop', state.request.origin)
    await quietly(() => win.hide())
  }

  const isBlankDraft = () => !state.title.trim() && !state.content.trim()

  function onFocusLost() {
    if (!state.shown || state.stay) return undefined
    if (state.draft && !isBlankDraft()) return addDraftTodo()
    return closeEditPop()
  }

  function onEscape() {
    if (state.datePanelOpen || state.urgencyOpen) {
      state.datePanelOpen = false
      state.urgencyOpen = false
      return undefined
    }
    return state.shown ? closeEditPop() : undefined
  }

  function compositionStart() {
    state.composing = true
  }

  function compositionEnd() {
    state.composing = false
    state.lastCompositionEnd = Date.now()
    scheduleEditPopSave()
  }

  // Whether an Enter released in the title belongs to an input method rather than to the user.
  function enterIsComposition(event) {
    return (
      state.composing || Boolean(event?.isComposing) || Date.now() - state.lastCompositionEnd < COMPOSITION_GRACE_MS
    )
  }

  return {
    state,
    isBlankDraft,
    handleEditPopOpen,
    scheduleEditPopSave,
    flushEditPop,
    saveEditPopChanges,
    applyDateChip,
    togglePinned,
    toggleDone,
    chooseUrgency,
    saveDates,
    toggleStay,
    addDraftTodo,
    closeEditPop,
    onFocusLost,
    onEscape,
    compositionStart,
    compositionEnd,
    enterIsComposition,
    stop: clearTimer,
  }
}
