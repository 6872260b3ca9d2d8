// The title and content being edited for one item, with their baseline (what the server last
// confirmed): saved a while after the last change, one save at a time per item, and replaced by
// the server's text while the user is not at them.
import { onBeforeUnmount, reactive, shallowRef, watch } from 'vue'
import { AUTOSAVE_MS, textSaveFields } from './editorRules.js'

// Switching to another item starts a new session; the old one still finishes its save to its
// own id.
function textSession(item) {
  return reactive({
    id: item.id,
    titleText: item.title ?? '',
    contentText: item.content ?? '',
    savedTitle: item.title ?? '',
    savedContent: item.content ?? '',
    titleDirty: false,
    contentDirty: false,
    timer: null,
    saving: false,
    again: false,
    closed: false,
  })
}

// save(id, fields) answers the confirmed record or throws; record(id) is the store's copy;
// userAt() tells whether the user is at the fields, so the server's text must wait.
export function useTextAutosave(
  item,
  { save, record, saved = () => {}, failed = () => {}, userAt = () => false, delay = AUTOSAVE_MS },
) {
  const session = shallowRef(textSession(item))
  // While an input method composes, the text in a field is not yet the user's.
  const composing = { title: false, content: false }

  function cancelTimer(s) {
    if (s.timer !== null) clearTimeout(s.timer)
    s.timer = null
  }

  function restartTimer(s) {
    cancelTimer(s)
    s.timer = setTimeout(() => {
      s.timer = null
      flush(s)
    }, delay)
  }

  // Any save of the item moves the baseline to what the server answered.
  async function saveFields(fields, s = session.value) {
    try {
      const answer = await save(s.id, fields)
      s.savedTitle = answer.title
      s.savedContent = answer.content
      saved(answer)
      return answer
    } catch {
      failed()
      return null
    }
  }

  // One save at a time per item: a trigger that comes while one runs waits for it and then sends
  // only what is still unsaved.
  function flush(s = session.value) {
    cancelTimer(s)
    if (s.closed || (s === session.value && composing.title)) return
    if (s.saving) {
      s.again = true
      return
    }
    if (s.titleDirty && s.titleText.trim() === s.savedTitle) s.titleDirty = false
    if (s.contentDirty && s.contentText === s.savedContent) s.contentDirty = false
    const fields = textSaveFields(s)
    if (!fields) return
    const sent = { title: s.titleText, content: s.contentText }
    s.saving = true
    saveFields(fields, s).then((answer) => {
      s.saving = false
      if (!answer) {
        s.again = false
        return
      }
      if ('title' in fields && s.titleText === sent.title) s.titleDirty = false
      if ('content' in fields && s.contentText === sent.content) s.contentDirty = false
      if (s.again) {
        s.again = false
        flush(s)
      } else if (s === session.value) {
        adopt()
      }
    })
  }

  // Server text replaces the fields only while the user is not at them; a field with unsaved
  // typing keeps it.
  function adopt() {
    const s = session.value
    const it = record(s.id)
    if (!it || composing.title || composing.content || s.timer !== null || s.saving || userAt()) return
    if (!s.titleDirty || s.titleText.trim() === it.title) {
      s.titleText = it.title
      s.savedTitle = it.title
      s.titleDirty = false
    }
    if (!s.contentDirty || s.contentText === it.content) {
      s.contentText = it.content
      s.savedContent = it.content
      s.contentDirty = false
    }
  }

  watch(
    () => {
      const it = record(session.value.id)
      return it ? `${it.title}\u0000${it.content}` : null
    },
    () => adopt(),
  )

  // The user typed into a field; the save waits for the title's input method.
  function edit(field, value, { schedule = true } = {}) {
    const s = session.value
    s[`${field}Text`] = value
    s[`${field}Dirty`] = true
    if (schedule && !composing.title) restartTimer(s)
  }

  function load(next) {
    flush(session.value)
    session.value = textSession(next)
    composing.title = false
  }

  // Nothing more is saved to the session's item (it went to the trash).
  function close(s) {
    cancelTimer(s)
    s.closed = true
  }

  onBeforeUnmount(() => flush(session.value))

  return { session, composing, edit, flush, saveFields, adopt, load, close }
}
