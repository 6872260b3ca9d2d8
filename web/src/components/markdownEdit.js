// Text edits of the Markdown toolbar and the link policy of rendered Markdown.
import { attempt } from '../core/attempt.js'
import { openUrl } from '../framework/opener.js'

// Wraps the selection (or the placeholder when nothing is selected); answers the new text and
// the range of the wrapped inner text.
export function wrapSelection(value, start, end, prefix, suffix, placeholder) {
  const text = String(value ?? '')
  const from = Math.max(0, Math.min(start ?? text.length, text.length))
  const to = Math.max(from, Math.min(end ?? from, text.length))
  const inner = to > from ? text.slice(from, to) : placeholder
  return {
    value: text.slice(0, from) + prefix + inner + suffix + text.slice(to),
    selectionStart: from + prefix.length,
    selectionEnd: from + prefix.length + inner.length,
  }
}

// Inserts a line prefix at the caret, on a line of its own when the caret's line already holds
// text before it; answers the new text and the caret after the insert.
export function insertLinePrefix(value, caret, prefix) {
  const text = String(value ?? '')
  const at = Math.max(0, Math.min(caret ?? text.length, text.length))
  const lineStart = text.lastIndexOf('\n', at - 1) + 1
  const insert = text.slice(lineStart, at).trim() !== '' ? `\n${prefix}` : prefix
  return { value: text.slice(0, at) + insert + text.slice(at), caret: at + insert.length }
}

const EXTERNAL = new Set(['http:', 'https:', 'mailto:', 'tel:'])

// A click inside rendered Markdown: a link never navigates the page; http, https, mailto and tel
// addresses go to the system's handler. Answers the address handed over, or null.
export function handleMarkdownClick(event, open = openUrl) {
  const anchor = event?.target?.closest?.('a[href]')
  if (!anchor) return null
  event.preventDefault()
  const href = anchor.getAttribute('href') ?? ''
  let url
  try {
    url = new URL(href)
  } catch {
    return null
  }
  if (!EXTERNAL.has(url.protocol)) return null
  // A refusing handler leaves the page where it is either way.
  attempt(() => open(href))
  return href
}
