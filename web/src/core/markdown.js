// Markdown bodies: rendered to HTML for reading, flattened to one line for previews.
import MarkdownIt from 'markdown-it'

// Raw HTML stays text and the renderer's own link check (no javascript:, vbscript:, file:) stays
// in force: bodies can come from other accounts through shared items.
const renderer = new MarkdownIt({ html: false, linkify: true, breaks: true })

export function renderMarkdown(text) {
  if (text === null || text === undefined) return ''
  return renderer.render(String(text))
}

const PLAIN_STEPS = [
  [/```[\s\S]*?```/g, ' '],
  [/`([^`\n]*)`/g, '$1'],
  [/!\[[^\]]*\]\([^)]*\)/g, ' '],
  [/\[([^\]]*)\]\([^)]*\)/g, '$1'],
  [/^#{1,6}[ \t]+/gm, ''],
  [/^>[ \t]?/gm, ''],
  [/^([ \t]*)[-*+][ \t]+(?:\[[ xX]\][ \t]+)?/gm, '$1'],
  [/^([ \t]*)\d+\.[ \t]+/gm, '$1'],
  [/\*\*([^*]+)\*\*/g, '$1'],
  [/__([^_]+)__/g, '$1'],
  [/\*([^*\n]+)\*/g, '$1'],
  [/_([^_\n]+)_/g, '$1'],
  [/~~([^~]+)~~/g, '$1'],
  [/^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/gm, ' '],
  [/\s+/g, ' '],
]

export function markdownToPlainText(text) {
  let out = text === null || text === undefined ? '' : String(text)
  for (const [pattern, replacement] of PLAIN_STEPS) out = out.replace(pattern, replacement)
  return out.trim()
}
