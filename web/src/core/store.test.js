import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effect, isReactive, nextTick, stop } from 'vue'
import { normalizeItem } from './items.js'
import { manyItems } from './manyItems.fixture.js'
import { loadItemsCache, KEY_ITEMS_CACHE } from './cache.js'
import {
  activeItems,
  appState,
  childItems,
  clearAccountState,
  collectionName,
  foreignItems,
  isForeignItem,
  itemsOfType,
  mergeSyncedItems,
  removeItem,
  replaceAllItems,
  resetAppState,
  sameRecord,
  setCollections,
  setForeignItems,
  storeRevision,
  topLevelItemsOfType,
  upsertItem,
  watchItems,
} from './store.js'

const item = (id, updateTime, extra = {}) => ({ id, type: 2, title: `#${id}@${updateTime}`, updateTime, ...extra })
const ids = () => Object.keys(appState.items).map(Number)
const titleOf = (id) => appState.items[id]?.title

beforeEach(() => {
  resetAppState()
})

describe('mergeSyncedItems', () => {
  // [case, local records, incoming list, expected titles by id (undefined = absent)]
  it.each([
    [
      'equal updateTime takes the incoming record',
      [item(1, 100, { title: 'local' })],
      [item(1, 100, { title: 'in' })],
      { 1: 'in' },
    ],
    [
      'a local record 1 ms newer is kept',
      [item(1, 101, { title: 'local' })],
      [item(1, 100, { title: 'in' })],
      { 1: 'local' },
    ],
    [
      'an older local record is replaced',
      [item(1, 99, { title: 'local' })],
      [item(1, 100, { title: 'in' })],
      { 1: 'in' },
    ],
    ['a new record is added', [], [item(2, 5, { title: 'in' })], { 2: 'in' }],
    [
      'deleted and absent changes nothing',
      [item(1, 1, { title: 'a' })],
      [{ id: 9, deleted: 1 }],
      { 1: 'a', 9: undefined },
    ],
    [
      'deleted and present removes it',
      [item(1, 1, { title: 'a' })],
      [{ id: 1, deleted: 1, updateTime: 0 }],
      { 1: undefined },
    ],
    [
      'the same id twice: the newer of the two stays',
      [],
      [item(3, 9, { title: 'new' }), item(3, 2, { title: 'old' })],
      { 3: 'new' },
    ],
    [
      'duplicates with equal time: the later wins',
      [],
      [item(3, 9, { title: 'a' }), item(3, 9, { title: 'b' })],
      { 3: 'b' },
    ],
    [
      'malformed entries are skipped, the rest applied',
      [item(1, 1, { title: 'a' })],
      [null, 'x', { id: 'nope' }, { id: 1, type: 77 }, item(2, 1, { title: 'ok' })],
      { 1: 'a', 2: 'ok' },
    ],
    [
      'an incoming record without updateTime never replaces a dated one',
      [item(1, 50, { title: 'local' })],
      [{ id: 1, type: 2, title: 'bare' }],
      { 1: 'local' },
    ],
  ])('%s', (_name, local, incoming, expected) => {
    for (const r of local) upsertItem(r)
    mergeSyncedItems(incoming, 1234)
    for (const [id, title] of Object.entries(expected)) expect(titleOf(id)).toBe(title)
    expect(appState.syncTime).toBe(1234)
  })

  it('a list that is no list changes nothing but the time', () => {
    upsertItem(item(1, 1))
    mergeSyncedItems({ items: [] }, 5)
    expect(ids()).toEqual([1])
    mergeSyncedItems([], Number.NaN)
    expect(appState.syncTime).toBe(5)
  })

  it('a deletion leaves the foreign set too', () => {
    setForeignItems([item(4, 1)])
    mergeSyncedItems([{ id: 4, deleted: 1 }], 1)
    expect(isForeignItem({ id: 4 })).toBe(false)
  })
})

describe('an answer to a request sent before a local edit cannot undo the edit', () => {
  // [case, run an edit after the request was sent, what the late answer holds, expected title of #1]
  it.each([
    [
      'merge: a newer local upsert stays',
      () => upsertItem(item(1, 200, { title: 'edited' })),
      [item(1, 150, { title: 'old' })],
      'edited',
    ],
    ['merge: a removal stays removed', () => removeItem(1), [item(1, 100, { title: 'ghost' })], undefined],
    [
      'merge: a record changed on the server after the removal comes back',
      () => removeItem(1),
      [item(1, 300, { title: 'restored' })],
      'restored',
    ],
    [
      'merge: a late deletion of an item edited since is ignored',
      () => upsertItem(item(1, 200, { title: 'edited' })),
      [{ id: 1, deleted: 1, updateTime: 150 }],
      'edited',
    ],
  ])('%s', (_name, edit, answer, expected) => {
    upsertItem(item(1, 100, { title: 'before' }))
    const since = storeRevision()
    edit()
    mergeSyncedItems(answer, 1, { since })
    expect(titleOf(1)).toBe(expected)
  })

  it.each([
    [
      'a to-do created after the pull was sent is kept',
      () => upsertItem(item(5, 10, { title: 'created' })),
      5,
      'created',
    ],
    ['an item deleted after the pull was sent stays deleted', () => removeItem(1), 1, undefined],
    ['a newer local edit survives the replacement', () => upsertItem(item(1, 200, { title: 'edited' })), 1, 'edited'],
  ])('replaceAllItems: %s', (_name, edit, id, expected) => {
    upsertItem(item(1, 100, { title: 'before' }))
    const since = storeRevision()
    edit()
    replaceAllItems([item(1, 100, { title: 'server' }), item(2, 1, { title: 'other' })], { since })
    expect(titleOf(id)).toBe(expected)
    expect(titleOf(2)).toBe('other')
  })

  it('without a revision the plain merge rule applies', () => {
    upsertItem(item(1, 100))
    removeItem(1)
    mergeSyncedItems([item(1, 100, { title: 'back' })], 1)
    expect(titleOf(1)).toBe('back')
  })
})

describe('replaceAllItems', () => {
  it('the store becomes exactly the list; later duplicates win; shared items are dropped', () => {
    upsertItem(item(1, 1))
    setForeignItems([item(8, 1)])
    replaceAllItems([
      item(2, 1, { title: 'first' }),
      item(3, 1),
      item(2, 1, { title: 'last' }),
      { id: 3, deleted: 1 },
      'junk',
    ])
    expect(ids()).toEqual([2])
    expect(titleOf(2)).toBe('last')
    expect(appState.foreignIds.size).toBe(0)
  })

  it('a trashed item in the list is not stored', () => {
    replaceAllItems([item(2, 1, { deleted: 1 })])
    expect(ids()).toEqual([])
  })
})

describe('setForeignItems', () => {
  it('replaces the previous shared set and marks the new one', () => {
    upsertItem(item(1, 1))
    setForeignItems([item(10, 1), item(11, 1)])
    setForeignItems([item(11, 2, { title: 'newer' }), item(12, 1), { id: 13, type: 2, deleted: 1 }, null])
    expect(ids()).toEqual([1, 11, 12])
    expect([...appState.foreignIds]).toEqual([11, 12])
    expect(titleOf(11)).toBe('newer')
    expect(isForeignItem({ id: 1 })).toBe(false)
    expect(isForeignItem({ id: 12 })).toBe(true)
    expect(foreignItems().map((i) => i.id)).toEqual([11, 12])
  })
})

describe('a pull that brings nothing new changes nothing derived from the store', () => {
  const NOW = Date.UTC(2026, 5, 15, 4)
  const own = manyItems(10_000, { now: NOW })
  const shared = [item(20_001, 5, { shared: 1 }), item(20_002, 6, { shared: 1 })]
  let runs
  let watcher
  beforeEach(() => {
    replaceAllItems(own)
    setForeignItems(shared)
    runs = 0
    watcher = effect(() => {
      runs += 1
      return activeItems.value.length
    })
  })
  afterEach(() => stop(watcher))

  // [what arrives again]
  it.each([
    [
      'the same own items, shared ones kept',
      () =>
        replaceAllItems(
          own.map((r) => ({ ...r })),
          { keepShared: true },
        ),
    ],
    ['the same shared items', () => setForeignItems(shared.map((r) => ({ ...r })))],
    ['the same items as a sync answer', () => mergeSyncedItems(own.slice(0, 500), 1)],
  ])('%s', (what, pull) => {
    const before = { ...appState.items }
    pull()
    expect(runs).toBe(1)
    for (const id of Object.keys(before)) expect(appState.items[id]).toBe(before[id])
    expect([...appState.foreignIds]).toEqual([20_001, 20_002])
  })

  // [what changes, how it comes, how many records are new]
  it.each([
    ['one own item', () => own.map((r) => (r.id === 77 ? { ...r, title: 'changed' } : r)), 1],
    ['one tag of an own item', () => own.map((r) => (r.id === 78 ? { ...r, tagIds: [...(r.tagIds ?? []), 9] } : r)), 1],
    ['one own item gone', () => own.filter((r) => r.id !== 79), 0],
    ['one own item new', () => [...own, item(15_000, 1)], 1],
  ])('%s', (what, next, fresh) => {
    const list = next()
    const before = { ...appState.items }
    replaceAllItems(list)
    expect(runs).toBeGreaterThan(1)
    const plain = Object.fromEntries(list.map(normalizeItem).map((r) => [r.id, r]))
    expect(Object.keys(appState.items)).toEqual(Object.keys(plain))
    for (const [id, record] of Object.entries(plain)) expect(appState.items[id]).toEqual(record)
    const changed = Object.keys(plain).filter((id) => appState.items[id] !== before[id])
    expect(changed.length).toBe(fresh)
  })
})

describe('sameRecord', () => {
  const full = normalizeItem({
    ...item(1, 5, { content: 'c', dueAt: 10, endAt: 20, remindAt: 30, color: '#abc', groupName: 'g' }),
    ...{ memberId: 2, parentId: 3, listId: 4, groupId: 5, tagIds: [6, 7], sortNo: 2, ownerName: 'o', createTime: 1 },
  })

  it('holds two copies of one record the same, arrays compared by value', () => {
    expect(sameRecord(full, { ...full, tagIds: [...full.tagIds] })).toBe(true)
  })

  it('sees a change in any one field', () => {
    for (const [key, value] of Object.entries(full)) {
      const other = {
        ...full,
        [key]: Array.isArray(value) ? [...value, 99] : typeof value === 'string' ? `${value}x` : (value ?? 0) + 1,
      }
      expect(sameRecord(full, other), key).toBe(false)
    }
  })
})

describe('upsertItem', () => {
  it('replaces the whole record, with no field merge', () => {
    upsertItem(item(1, 1, { content: 'body', color: '#fff' }))
    upsertItem({ id: 1, type: 2, title: 'x', updateTime: 2 })
    expect(appState.items[1]).toMatchObject({ title: 'x', content: '', color: null })
  })

  it('a trashed item leaves the store; a malformed one changes nothing', () => {
    upsertItem(item(1, 1))
    expect(upsertItem({ id: 1, type: 2, deleted: 1 })).toBe(true)
    expect(ids()).toEqual([])
    upsertItem(item(2, 1))
    expect(upsertItem({ id: 2, title: 'no type' })).toBe(false)
    expect(upsertItem(undefined)).toBe(false)
    expect(titleOf(2)).toBe('#2@1')
  })
})

describe('derived lists', () => {
  beforeEach(() => {
    for (const r of [
      item(1, 10, { type: 1, sortNo: 0 }),
      item(2, 30, { type: 1, sortNo: 0 }),
      item(3, 5, { type: 1, pinned: 1, sortNo: 5 }),
      item(4, 1, { type: 2 }),
      item(7, 1, { type: 2, parentId: 4 }),
      item(6, 1, { type: 2, parentId: 4, done: 1 }),
      item(5, 1, { type: 2, parentId: 9 }),
    ])
      upsertItem(r)
  })

  it('itemsOfType orders pinned, sort number, newest first', () => {
    expect(itemsOfType(1).map((i) => i.id)).toEqual([3, 2, 1])
  })

  it('topLevelItemsOfType keeps only items without a parent', () => {
    expect(topLevelItemsOfType(2).map((i) => i.id)).toEqual([4])
  })

  it('childItems are the subtasks by id ascending, done ones included', () => {
    expect(childItems(4).map((i) => i.id)).toEqual([6, 7])
    expect(childItems(null)).toEqual([])
  })

  it('activeItems follows the store', () => {
    expect(activeItems.value).toHaveLength(7)
    removeItem(1)
    expect(activeItems.value).toHaveLength(6)
  })
})

describe('every change of the store reaches the lists over all items and the items watch', () => {
  // [case, change, ids active afterwards]; the store starts with 1, 2 and the shared 3
  it.each([
    ['a new item', () => upsertItem(item(4, 1)), [1, 2, 3, 4]],
    ['a replaced record', () => upsertItem(item(1, 2, { deleted: 1 })), [2, 3]],
    ['a removal', () => removeItem(2), [1, 3]],
    [
      'a trashed item in a sync answer',
      () => mergeSyncedItems([{ id: 1, type: 2, deleted: 1, updateTime: 9 }], 9),
      [2, 3],
    ],
    ['a new item in a sync answer', () => mergeSyncedItems([item(5, 9)], 9), [1, 2, 3, 5]],
    ['a full pull without an item', () => replaceAllItems([item(2, 1)], { keepShared: true }), [2, 3]],
    ['shared items gone', () => setForeignItems([]), [1, 2]],
    ['another account', () => clearAccountState(), []],
    [
      'the item cache',
      () => {
        localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(8, 1)]))
        loadItemsCache()
      },
      [8],
    ],
  ])('%s', async (_case, change, active) => {
    replaceAllItems([item(1, 1), item(2, 1)])
    setForeignItems([item(3, 1, { shared: 1 })])
    expect(activeItems.value.map((i) => i.id)).toEqual([1, 2, 3])
    let seen = 0
    const stopWatch = watchItems(() => (seen += 1))
    change()
    await nextTick()
    stopWatch()
    expect(activeItems.value.map((i) => i.id)).toEqual(active)
    expect(seen).toBe(1)
  })

  it('a store rule that changes nothing does not call the items watch', async () => {
    replaceAllItems([item(1, 1)])
    let seen = 0
    const stopWatch = watchItems(() => (seen += 1))
    removeItem(7)
    mergeSyncedItems([item(1, 1)], 5)
    await nextTick()
    stopWatch()
    expect(seen).toBe(0)
  })
})

describe('stored records stay plain objects, each replaced whole', () => {
  // [how the record arrives]
  it.each([
    ['upsertItem', () => upsertItem(item(1, 10))],
    ['mergeSyncedItems', () => mergeSyncedItems([item(1, 10)], 20)],
    ['replaceAllItems', () => replaceAllItems([item(1, 10)])],
    ['setForeignItems', () => setForeignItems([item(1, 10)])],
    [
      'the items cache',
      () => {
        localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(1, 10)]))
        loadItemsCache()
      },
    ],
  ])('%s', (_how, store) => {
    store()
    expect(isReactive(appState.items[1])).toBe(false)
    expect(isReactive(activeItems.value[0])).toBe(false)
    expect(appState.items[1].title).toBe('#1@10')
  })

  it('a replaced record still reaches the derived lists', () => {
    upsertItem(item(1, 10))
    expect(activeItems.value[0].title).toBe('#1@10')
    upsertItem(item(1, 11))
    expect(activeItems.value[0].title).toBe('#1@11')
  })
})

describe('collections', () => {
  it.each([
    ['list', 1, 'L1'],
    ['group', 2, 'G2'],
    ['tag', 3, 'T3'],
    ['group', 0, ''],
    ['group', null, ''],
    ['group', 99, ''],
    ['shelf', 1, ''],
  ])('collectionName(%j, %j) is %j', (kind, id, name) => {
    setCollections({ lists: [{ id: 1, name: 'L1' }], groups: [{ id: 2, name: 'G2' }], tags: [{ id: 3, name: 'T3' }] })
    expect(collectionName(kind, id)).toBe(name)
  })

  it('a kind missing from the answer keeps its old value; a non-object changes nothing', () => {
    setCollections({ lists: [{ id: 1, name: 'L1' }], groups: [{ id: 2, name: 'G2' }], tags: [] })
    setCollections({ lists: [], groups: 'broken' })
    expect(appState.collections).toEqual({ lists: [], groups: [{ id: 2, name: 'G2' }], tags: [] })
    setCollections(null)
    expect(appState.collections.groups).toHaveLength(1)
  })
})
