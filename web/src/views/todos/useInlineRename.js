// A row's title renamed in place. The first of Enter, Escape or leaving the field decides, so
// removing the field (which blurs it) never saves a second time or saves a cancelled text.
import { nextTick, ref } from 'vue'
import { createEnterGuard } from '../../core/enterKey.js'

// commit(text) takes the text of an edit that ends with a save.
export function useInlineRename(commit) {
  // The edit under way: { text, settled }, or null.
  const draft = ref(null)
  // The field, once it is drawn.
  const input = ref(null)
  const enter = createEnterGuard()

  function start(text) {
    draft.value = { text, settled: false }
    nextTick(() => {
      input.value?.focus()
      input.value?.select()
    })
  }

  function settle(save) {
    const d = draft.value
    if (!d || d.settled) return
    d.settled = true
    draft.value = null
    if (save) commit(d.text)
  }

  function keydown(event) {
    if (event.key === 'Escape') {
      event.preventDefault()
      settle(false)
    } else if (enter.isSubmitEnter(event)) {
      event.preventDefault()
      settle(true)
    }
  }

  return { draft, input, enter, start, settle, keydown }
}
