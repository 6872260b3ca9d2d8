import { describe, expect, it } from 'vitest'
import { searchItems, searchSnippet, typeMeta } from './searchRules.js'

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
