import { describe, expect, it } from 'vitest'
import { normalizeItem } from '../../core/items.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import { searchIndex, searchIndexed, searchItems, searchSnippet, typeMeta } from './searchRules.js'

const item = (id, title, content = '', updateTime = id) => ({ id, type: 1, title, content, updateTime })

describe('searchItems', () => {
  it('ranks exact, prefix, inner title hits, then content hits; newest first within a rank', () => {
    const items = [
      item(1, 'body', 'has AB inside'),
      item(2, 'xab'),
      item(3, 'ABC', '', 5),
      item(4, 'abd', '', 9),
      item(5, 'Ab'),
      item(6, 'nothing', 'at all'),
    ]
    expect(searchItems(items, '  aB ').map((i) => i.id)).toEqual([5, 4, 3, 2, 1])
  })

  it.each([
    ['', 0],
    ['   ', 0],
    ['zz', 0],
  ])('query %j finds nothing', (q) => {
    expect(searchItems([item(1, 'ab', 'cd')], q)).toEqual([])
  })

  it('survives missing titles and contents', () => {
    expect(
      searchItems([{ id: 1, title: null, content: null, updateTime: 1 }, item(2, null, 'ab')], 'ab').map((i) => i.id),
    ).toEqual([2])
  })

  it('keeps the first 100 of 150 hits', () => {
    const items = Array.from({ length: 150 }, (_, i) => item(i + 1, `ab ${i}`))
    const hits = searchItems(items, 'ab')
    expect(hits).toHaveLength(100)
    expect(hits[0].id).toBe(150)
  })
})

describe('searchSnippet', () => {
  const text = (at) => `${'x'.repeat(at)}needle${'y'.repeat(100)}`
  it.each([
    ['hit at 5 starts at the beginning', text(5), 'needle', text(5).slice(0, 70)],
    ['hit at 50 starts with … at 30', text(50), 'NEEDLE', `…${text(50).slice(30, 100)}`],
    ['no hit shows the first 60', text(5), 'zzz', text(5).slice(0, 60)],
    ['empty query shows all', 'a  b\n\tc', ' ', 'a b c'],
    ['empty content shows nothing', null, 'a', ''],
    ['white space runs become one blank before matching', 'a\n\n b', 'a b', 'a b'],
  ])('%s', (_n, content, q, snippet) => {
    expect(searchSnippet(content, q)).toBe(snippet)
  })
})

it.each([
  [1, '随笔'],
  [2, '待办'],
  [3, '日程'],
  [4, '纪念日'],
  [9, '随笔'],
])('type %i is labelled %s', (type, label) => {
  expect(typeMeta(type).label).toBe(label)
})

describe('at 10,000 items the indexed search matches its plain definition', () => {
  const store = manyItems(10_000).map(normalizeItem)
  const index = searchIndex(store)
  // The search as first written: every item's title and content lowered on each query.
  const plain = (query) => {
    const q = query.trim().toLowerCase()
    const rank = (i) => {
      const t = (i.title ?? '').toLowerCase()
      if (t === q) return 3
      if (t.startsWith(q)) return 2
      if (t.includes(q)) return 1
      return (i.content ?? '').toLowerCase().includes(q) ? 0 : -1
    }
    return store
      .map((i) => ({ i, r: rank(i) }))
      .filter((h) => h.r >= 0)
      .sort((a, b) => b.r - a.r || b.i.updateTime - a.i.updateTime)
      .slice(0, 100)
      .map((h) => h.i.id)
  }

  it.each([' 事项 ', '事项 12', '事项 9999', '内容 7', '容 4', '事项 123'])('%j', (query) => {
    const expected = plain(query)
    expect(expected.length).toBeGreaterThan(0)
    expect(searchIndexed(index, query).map((i) => i.id)).toEqual(expected)
  })
})
