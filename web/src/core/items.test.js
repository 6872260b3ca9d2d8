import { describe, expect, it } from 'vitest'
import { dueTimeOf, isDeletion, normalizeCollectionList, normalizeItem, perRecord, urgencyOf } from './items.js'
import fixture from './fixtures/todo-order.json'
import { sortByTodoOrder, typeListOrder } from './order.js'

const base = { id: 7, type: 2, title: 't', updateTime: 100 }

describe('normalizeItem refuses what cannot be an item', () => {
  it.each([
    ['null', null],
    ['a number', 5],
    ['an array', [1, 2]],
    ['no id', { type: 2 }],
    ['id 0 (a draft)', { id: 0, type: 2 }],
    ['negative id', { id: -3, type: 2 }],
    ['fractional id', { id: 1.5, type: 2 }],
    ['id beyond safe integers', { id: 2 ** 60, type: 2 }],
    ['id as words', { id: 'seven', type: 2 }],
    ['unknown type', { id: 1, type: 9 }],
    ['missing type', { id: 1 }],
  ])('%s', (_name, raw) => {
    expect(normalizeItem(raw)).toBeNull()
  })
})

describe('normalizeItem reads every field into its type', () => {
  it.each([
    ['decimal-text id becomes a number', { id: '42' }, { id: 42 }],
    ['missing texts become empty', { title: undefined, content: null }, { title: '', content: '' }],
    [
      'flags other than 1 are 0',
      { done: 2, pinned: 'yes', remindSent: true, deleted: '1' },
      { done: 0, pinned: 0, remindSent: 1, deleted: 1 },
    ],
    [
      'time 0 and junk mean none',
      { dueAt: 0, endAt: 'soon', remindAt: -5 },
      { dueAt: null, endAt: null, remindAt: null },
    ],
    ['time as decimal text', { dueAt: '1700000000000' }, { dueAt: 1700000000000 }],
    ['parent 0 means top level', { parentId: 0 }, { parentId: null }],
    ['colour only as #rgb or #rrggbb', { color: 'red;background:url(x)' }, { color: null }],
    ['colour kept when well formed', { color: '#A0b' }, { color: '#A0b' }],
    ['tag ids keep only integers', { tagIds: [1, 'x', 2.5, '3'] }, { tagIds: [1, 3] }],
    ['tag ids that are no list', { tagIds: 'a,b' }, { tagIds: null }],
    ['negative repeat mask', { repeatMask: -1 }, { repeatMask: 0 }],
    ['missing update time', { updateTime: undefined }, { updateTime: 0 }],
    ['unknown fields are not kept', JSON.parse('{"evil":"<script>","__proto__":{"polluted":1}}'), {}],
  ])('%s', (_name, patch, expected) => {
    const item = normalizeItem({ ...base, ...patch })
    expect(item).toMatchObject(expected)
    expect(Object.keys(item)).not.toContain('evil')
    expect({}.polluted).toBeUndefined()
  })

  it('a trashed item in any shape is a deletion once it has an id', () => {
    expect(isDeletion({ id: 3, deleted: 1 })).toBe(true)
    expect(isDeletion({ id: 'x', deleted: 1 })).toBe(false)
    expect(isDeletion({ id: 3, deleted: 0 })).toBe(false)
  })

  it('collections keep id, name and sort number; bad entries are dropped', () => {
    expect(
      normalizeCollectionList([{ id: 1, name: 'a', sortNo: 2, x: 1 }, { name: 'no id' }, null, { id: '4', name: 5 }]),
    ).toEqual([
      { id: 1, name: 'a', sortNo: 2 },
      { id: 4, name: '' },
    ])
    expect(normalizeCollectionList({})).toBeNull()
  })
})

describe('due time and urgency', () => {
  it.each([
    [{ endAt: 5, dueAt: 3 }, 5],
    [{ endAt: null, dueAt: 3 }, 3],
    [{ endAt: null, dueAt: null }, null],
  ])('due time of %j is %j', (item, expected) => {
    expect(dueTimeOf(item)).toBe(expected)
  })

  it.each([
    [0, 1],
    [1, 1],
    [2, 2],
    [3, 3],
    [-4, 1],
  ])('sortNo %i counts as urgency %i', (sortNo, urgency) => {
    expect(urgencyOf({ sortNo })).toBe(urgency)
  })
})

describe('orders', () => {
  it('the to-do order fixture', () => {
    const items = fixture.items.map(normalizeItem)
    // Shuffled input: the order must not depend on where an item came from.
    const shuffled = [...items].reverse()
    expect(sortByTodoOrder(shuffled).map((i) => i.id)).toEqual(fixture.order)
    expect(sortByTodoOrder(items).map((i) => i.id)).toEqual(fixture.order)
  })

  it('the per-type order: pinned, sort number ascending, newest change', () => {
    const list = [
      { id: 1, pinned: 0, sortNo: 1, updateTime: 5 },
      { id: 2, pinned: 0, sortNo: 0, updateTime: 1 },
      { id: 3, pinned: 1, sortNo: 9, updateTime: 1 },
      { id: 4, pinned: 0, sortNo: 0, updateTime: 9 },
    ]
    expect(list.sort(typeListOrder).map((i) => i.id)).toEqual([3, 4, 2, 1])
  })
})

describe('perRecord', () => {
  it('works a value out once per record and stamp', () => {
    const calls = []
    const lengthAt = perRecord((record, stamp) => {
      calls.push([record.id, stamp])
      return `${record.title.length}@${stamp}`
    })
    const a = { id: 1, title: 'abc' }
    const b = { id: 1, title: 'abcd' }
    expect([lengthAt(a, 1), lengthAt(a, 1), lengthAt(b, 1), lengthAt(a, 2), lengthAt(a, 2)]).toEqual([
      '3@1',
      '3@1',
      '4@1',
      '3@2',
      '3@2',
    ])
    expect(calls).toEqual([
      [1, 1],
      [1, 1],
      [1, 2],
    ])
  })
})
