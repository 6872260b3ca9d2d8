// The notes view's rules, apart from the DOM: the card preview and the editor's save payload.
import { markdownToPlainText } from '../../core/markdown.js'
import { ITEM_NOTE, perRecord } from '../../core/items.js'

export const PREVIEW_LIMIT = 80

// Counted in characters, not UTF-16 units, so an emoji at the cut is never split in half.
export function noteCardPreview(content) {
  const chars = Array.from(markdownToPlainText(content))
  return chars.length > PREVIEW_LIMIT ? `${chars.slice(0, PREVIEW_LIMIT).join('')}…` : chars.join('')
}

// A record's preview, worked out once, not on every scroll of a long list.
export const cachedNotePreview = perRecord((note) => noteCardPreview(note.content))

// The drop-down's value for a note: the group's id as text, empty for none.
export function groupChoiceOf(note) {
  const id = note?.groupId
  return Number.isSafeInteger(id) && id > 0 ? String(id) : ''
}

function groupIdOf(choice) {
  const n = Number(choice)
  return Number.isSafeInteger(n) && n > 0 ? n : 0
}

// The fields a save sends; a new note (id 0) also says its type.
export function noteSaveFields({ id, title, content, groupChoice }) {
  const fields = {
    title: String(title ?? '').trim(),
    content: String(content ?? ''),
    groupId: groupIdOf(groupChoice),
  }
  return id === 0 ? { type: ITEM_NOTE, ...fields } : fields
}
