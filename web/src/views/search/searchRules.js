// Searching the store's items by title and content, and the line of content shown per result.
export const QUERY_MAX = 255
export const RESULT_LIMIT = 100

export const SEARCH_TYPE_META = Object.freeze({
  1: { icon: 'note', label: '随笔' },
  2: { icon: 'todo', label: '待办' },
  3: { icon: 'calendar', label: '日程' },
  4: { icon: 'heart', label: '纪念日' },
})

export const typeMeta = (type) => SEARCH_TYPE_META[type] ?? SEARCH_TYPE_META[1]

const lower = (text) => String(text ?? '').toLowerCase()

// Lower case, keeping the original string where nothing changes (most CJK text), so the index
// costs little beyond its entries.
function folded(text) {
  const s = String(text ?? '')
  const l = s.toLowerCase()
  return l === s ? s : l
}

// The items' titles and contents in lower case, made once per change of the items so that each
// keystroke only compares.
export function searchIndex(items) {
  return items.map((item) => ({ item, title: folded(item.title), content: folded(item.content) }))
}

function rankOf({ title, content }, q) {
  if (title === q) return 3
  if (title.startsWith(q)) return 2
  if (title.includes(q)) return 1
  return content.includes(q) ? 0 : -1
}

export function searchIndexed(index, query) {
  const q = lower(String(query ?? '').trim())
  if (!q) return []
  const hits = []
  for (const entry of index) {
    const rank = rankOf(entry, q)
    if (rank >= 0) hits.push({ item: entry.item, rank })
  }
  hits.sort((a, b) => b.rank - a.rank || b.item.updateTime - a.item.updateTime)
  return hits.slice(0, RESULT_LIMIT).map((h) => h.item)
}

export function searchItems(items, query) {
  return searchIndexed(searchIndex(items), query)
}

export function searchSnippet(content, query) {
  const c = String(content ?? '').replace(/\s+/g, ' ')
  const q = String(query ?? '').trim()
  if (!q || !c) return c
  const i = c.toLowerCase().indexOf(q.toLowerCase())
  if (i < 0) return c.slice(0, 60)
  const start = Math.max(0, i - 20)
  return (start > 0 ? '…' : '') + c.slice(start, start + 70)
}
