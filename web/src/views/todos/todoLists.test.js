import { describe, expect, it } from 'vitest'
import { fromWallClock } from '../../core/dates.js'
import { normalizeItem } from '../../core/items.js'
import { dayBounds, isInTodayList, isInWeekList, isOverdue } from '../../core/dayRules.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import { typeListOrder } from '../../core/order.js'
import {
  applyManualOrder,
  autoSelectTodo,
  collectionChips,
  collectionExtras,
  dropInsert,
  dueChipLabel,
  jumpViewKey,
  parseManualOrder,
  readPinFirst,
  readSelectedId,
  readSortKey,
  renameValue,
  sortTodos,
  swapAdjacent,
  todoCounts,
  todoIndex,
  todoSource,
  viewTitle,
  visibleTodos,
} from './todoLists.js'

const ZONES = ['Asia/Shanghai', 'America/New_York']

const todo = (id, fields = {}) =>
  normalizeItem({ id, type: 2, title: `t${id}`, updateTime: 1000 + id, createTime: id, ...fields })
const ids = (list) => list.map((item) => item.id)

describe.each(ZONES)('list rules at the day edges in %s', (zone) => {
  const at = (day, hour = 0, minute = 0, second = 0, millisecond = 0) =>
    fromWallClock({ year: 2026, month: 3, day, hour, minute, second, millisecond }, zone)
  const now = at(10, 10)

  // [case, fields, chip]
  it.each([
    ['no dates', {}, '设置'],
    ['today', { dueAt: at(10, 23, 59, 59, 999) }, '今天'],
    ['tomorrow at midnight', { dueAt: at(11) }, '明天'],
    ['yesterday', { dueAt: at(9, 8) }, '3月9日'],
    ['the deadline decides', { dueAt: at(10, 8), endAt: at(12) }, '3月12日'],
  ])('due chip: %s', (_name, fields, label) => {
    expect(dueChipLabel(todo(1, fields), now, zone)).toBe(label)
  })

  it("lists the done rows of today after the open ones, and not yesterday's", () => {
    const source = todoSource([
      todo(1, { dueAt: at(10, 9), done: 1, updateTime: 5 }),
      todo(2, { dueAt: at(9, 9), done: 1, updateTime: 9 }),
      todo(3, { dueAt: at(10, 15) }),
      todo(4, { dueAt: at(10, 12), done: 1, updateTime: 7 }),
    ])
    expect(ids(visibleTodos(source, 'today', { now, zone }))).toEqual([3, 4, 1])
  })
})

describe('visibleTodos by view key', () => {
  const zone = 'Asia/Shanghai'
  const at = (day, hour = 0) => fromWallClock({ year: 2026, month: 3, day, hour }, zone)
  const now = at(10, 10)
  const source = todoSource([
    todo(1, { dueAt: at(10, 9), listId: 7 }),
    todo(2, { dueAt: at(12, 9), groupId: 5, sortNo: 3 }),
    todo(3, { dueAt: at(30, 9), tagIds: [7, 8] }),
    todo(4, {}),
    todo(5, { dueAt: at(9, 9), done: 1, updateTime: 50, listId: 7 }),
    todo(6, { dueAt: at(10, 18), done: 1, updateTime: 60, tagIds: [7] }),
    todo(7, { type: 3, dueAt: at(11, 9), sortNo: 2 }),
    todo(8, { dueAt: at(10, 9), parentId: 1 }),
    normalizeItem({ id: 9, type: 1, title: 'note', dueAt: at(10, 9) }),
    todo(10, { dueAt: at(8, 9), pinned: 1 }),
  ])

  // [view key, rows]
  it.each([
    ['today', [10, 1, 4, 6]],
    ['week', [10, 1, 7, 2]],
    ['all', [10, 1, 7, 2, 3, 4]],
    ['done', [6, 5]],
    ['trash', []],
    ['list:7', [1, 5]],
    ['group:5', [2]],
    ['tag:7', [3, 6]],
    ['urg:3', [2]],
    ['urg:2', [7]],
    ['urg:1', [10, 1, 3, 4, 6, 5]],
    ['list:99', []],
    ['bogus', []],
  ])('%s', (viewKey, expected) => {
    expect(ids(visibleTodos(source, viewKey, { now, zone }))).toEqual(expected)
  })

  it('leaves out subtasks and notes from every list', () => {
    expect(ids(source)).not.toContain(8)
    expect(ids(source)).not.toContain(9)
  })

  it('counts open to-dos per list and warns when something is overdue', () => {
    const counts = todoCounts(source, now, zone)
    expect(counts).toMatchObject({
      today: 3,
      week: 4,
      all: 6,
      done: 2,
      'urg:1': 4,
      'urg:2': 1,
      'urg:3': 1,
      'list:7': 1,
      'group:5': 1,
      'tag:7': 1,
      'tag:8': 1,
      todayWarn: true,
    })
    expect(
      todoCounts(
        source.filter((i) => i.id !== 10 && i.id !== 1),
        now,
        zone,
      ).todayWarn,
    ).toBe(false)
  })
})

describe('sortTodos', () => {
  const base = todoSource([
    todo(1, { title: '中文', pinned: 1, createTime: 10, sortNo: 1, endAt: 5000 }),
    todo(2, { title: '阿姨', createTime: 30, sortNo: 3, dueAt: 3000 }),
    todo(3, { title: 'zebra', createTime: 20, sortNo: 0 }),
    todo(4, { title: '张三', createTime: 40, sortNo: 2, dueAt: 3000, updateTime: 9999 }),
    todo(5, { title: null, createTime: 5, sortNo: 2, endAt: 1000 }),
  ])

  // [sort key, pin first, order]
  it.each([
    ['due', true, [1, 5, 4, 2, 3]],
    ['due', false, [5, 4, 2, 1, 3]],
    ['created', true, [1, 4, 2, 3, 5]],
    ['urgency', true, [1, 2, 5, 4, 3]],
    ['urgency', false, [2, 5, 4, 1, 3]],
    ['title', true, [1, 5, 2, 4, 3]],
    ['title', false, [5, 2, 4, 1, 3]],
  ])('by %s with pin first %s', (sortKey, pinFirst, expected) => {
    expect(ids(sortTodos(base, { sortKey, pinFirst }))).toEqual(expected)
  })

  it('keeps ties in the base order', () => {
    const tied = todoSource([todo(1, { updateTime: 5 }), todo(2, { updateTime: 5 }), todo(3, { updateTime: 5 })])
    expect(ids(sortTodos(tied, { sortKey: 'urgency' }))).toEqual(ids(tied))
  })
})

describe('manual order', () => {
  const list = [todo(1), todo(2), todo(3), todo(4)]

  it.each([
    ['no stored ids', undefined, [1, 2, 3, 4]],
    ['an empty list', [], [1, 2, 3, 4]],
    ['a full order', [4, 2, 1, 3], [4, 2, 1, 3]],
    ['unknown items go last in their sorted order', [3, 1], [3, 1, 2, 4]],
    ['ids of items no longer there are skipped', [99, 4, 98], [4, 1, 2, 3]],
  ])('applies %s', (_name, stored, expected) => {
    expect(ids(applyManualOrder(list, stored))).toEqual(expected)
  })

  it('puts new to-dos at the end of a dragged list whatever the sort key', () => {
    const zone = 'Asia/Shanghai'
    const now = fromWallClock({ year: 2026, month: 3, day: 10, hour: 10 }, zone)
    const source = todoSource([
      todo(1, { dueAt: now + 3000 }),
      todo(2, { dueAt: now + 2000 }),
      todo(3, { dueAt: now + 1000 }),
    ])
    const manualOrder = { all: [1, 2] }
    expect(ids(visibleTodos(source, 'all', { now, zone, manualOrder }))).toEqual([1, 2, 3])
    expect(ids(visibleTodos(source, 'today', { now, zone, manualOrder }))).toEqual([3, 2, 1])
  })

  // [case, ids, source, target, result]
  it.each([
    ['down onto a later row takes its index', [1, 2, 3, 4], 1, 3, [2, 3, 1, 4]],
    ['up onto an earlier row', [1, 2, 3, 4], 4, 2, [1, 4, 2, 3]],
    ['onto the next row', [1, 2, 3], 1, 2, [2, 1, 3]],
    ['onto itself changes nothing', [1, 2, 3], 2, 2, null],
    ['a source not shown changes nothing', [1, 2, 3], 9, 2, null],
  ])('drop: %s', (_name, shown, source, target, expected) => {
    expect(dropInsert(shown, source, target)).toEqual(expected)
  })

  it.each([
    ['up', [1, 2, 3], 1, -1, [2, 1, 3]],
    ['down', [1, 2, 3], 1, 1, [1, 3, 2]],
    ['up from the first row', [1, 2, 3], 0, -1, null],
    ['down from the last row', [1, 2, 3], 2, 1, null],
  ])('arrow %s', (_name, shown, index, delta, expected) => {
    expect(swapAdjacent(shown, index, delta)).toEqual(expected)
  })
})

describe('stored view settings', () => {
  it.each([
    ['due', 'due'],
    ['title', 'title'],
    ['created', 'created'],
    ['urgency', 'urgency'],
    ['Title', 'due'],
    ['', 'due'],
    [null, 'due'],
  ])('sort key %j reads as %s', (raw, expected) => {
    expect(readSortKey(raw)).toBe(expected)
  })

  it.each([
    ['1', true],
    ['0', false],
    [null, true],
    ['false', true],
  ])('pin first %j reads as %s', (raw, expected) => {
    expect(readPinFirst(raw)).toBe(expected)
  })

  it.each([
    ['a good map', '{"all":[3,1],"list:7":[2]}', { all: [3, 1], 'list:7': [2] }],
    ['non-array members are dropped', '{"all":[1],"today":"x","week":{"a":1}}', { all: [1] }],
    ['non-number ids are dropped', '{"all":[1,"2",null,3.5,true]}', { all: [1, 3.5] }],
    ['an array is no map', '[1,2]', {}],
    ['null', 'null', {}],
    ['unparsable', '{all:', {}],
    ['absent', null, {}],
  ])('manual order: %s', (_name, raw, expected) => {
    expect(parseManualOrder(raw)).toEqual(expected)
  })

  it.each([
    ['12', 12],
    ['0', null],
    ['abc', null],
    ['', null],
    [null, null],
    ['-3', null],
  ])('selection %j reads as %j', (raw, expected) => {
    expect(readSelectedId(raw)).toBe(expected)
  })
})

describe('rename commit rules', () => {
  it.each([
    ['a new title', ' 新标题 ', '旧', '新标题'],
    ['the same title after trimming', '  旧 ', '旧', null],
    ['only spaces', '   ', '旧', null],
    ['empty', '', '旧', null],
    ['a title for an untitled item', 'x', '', 'x'],
  ])('%s', (_name, text, title, expected) => {
    expect(renameValue(text, title)).toBe(expected)
  })
})

describe('row helpers', () => {
  const names = { 'list:1': '工作', 'group:2': '家庭', 'tag:3': '急', 'tag:4': '', 'tag:5': '读书' }
  const nameOf = (kind, id) => names[`${kind}:${id}`] ?? ''

  it.each([
    ['all', ['list:1', 'group:2', 'tag:3', 'tag:5']],
    ['list:1', ['group:2', 'tag:3', 'tag:5']],
    ['tag:3', ['list:1', 'group:2', 'tag:5']],
  ])("chips under %s leave out the view's own collection and empty names", (viewKey, expected) => {
    const item = todo(1, { listId: 1, groupId: 2, tagIds: [3, 4, 5, 9] })
    expect(collectionChips(item, viewKey, nameOf).map((c) => c.key)).toEqual(expected)
  })

  it.each([
    [
      'the earliest due of the pinned rows',
      [todo(1, { dueAt: 10 }), todo(2, { pinned: 1, dueAt: 50 }), todo(3, { pinned: 1, dueAt: 40 })],
      3,
    ],
    ['the first row on ties', [todo(4), todo(5), todo(6)], 4],
    ['done rows never', [todo(7, { done: 1, dueAt: 1 }), todo(8, { dueAt: 9 })], 8],
    ['nothing without open rows', [todo(9, { done: 1 })], null],
  ])('auto-select takes %s', (_name, rows, expected) => {
    expect(autoSelectTodo(rows)).toBe(expected)
  })

  it.each([
    ['list:7', { listId: 7 }],
    ['group:3', { groupId: 3 }],
    ['tag:7', { tagIds: [7] }],
    ['urg:3', {}],
    ['today', {}],
  ])('quick add under %s adds %j', (viewKey, expected) => {
    expect(collectionExtras(viewKey)).toEqual(expected)
  })

  it.each([
    ['today', '今天'],
    ['week', '最近7天'],
    ['all', '全部'],
    ['done', '已完成'],
    ['trash', '垃圾箱'],
    ['urg:3', '非常紧急'],
    ['urg:2', '一般'],
    ['urg:1', '不紧急'],
    ['urg:9', '待办'],
    ['list:1', '工作'],
    ['tag:77', ''],
  ])('header of %s', (viewKey, expected) => {
    expect(viewTitle(viewKey, nameOf)).toBe(expected)
  })
})

describe('the jump to a to-do', () => {
  const zone = 'Asia/Shanghai'
  const now = fromWallClock({ year: 2026, month: 3, day: 10, hour: 10 }, zone)
  const today = now + 3600000
  const later = now + 20 * 86400000

  // [case, view key, fields, resulting view key]
  it.each([
    ['a done one goes to done', 'week', { done: 1, dueAt: later }, 'done'],
    ['a done one due today stays on today', 'today', { done: 1, dueAt: today }, 'today'],
    ['an open one leaves done for today', 'done', { dueAt: today }, 'today'],
    ['an open one not in the week goes to all', 'week', { dueAt: later }, 'all'],
    ['an open one in its collection stays', 'list:4', { listId: 4, dueAt: later }, 'list:4'],
    ['an open one from the trash view', 'trash', { dueAt: later }, 'all'],
  ])('%s', (_name, viewKey, fields, expected) => {
    expect(jumpViewKey(viewKey, todo(1, fields), now, zone)).toBe(expected)
  })
})

describe('at 10,000 items the one-pass lists match their plain definitions', () => {
  const NOW = Date.UTC(2026, 5, 15, 4)
  const store = manyItems(10_000, { now: NOW }).map(normalizeItem)
  const { source, subCounts } = todoIndex(store)
  const plainSource = store
    .filter((item) => (item.type === 2 || item.type === 3) && item.parentId === null)
    .sort(typeListOrder)

  it('takes the top-level to-dos and schedules in base order', () => {
    expect(ids(source)).toEqual(ids(plainSource))
  })

  it('counts each parent’s subtasks, done ones apart', () => {
    const parents = new Set(store.filter((item) => item.parentId !== null).map((item) => item.parentId))
    expect([...subCounts.keys()].sort((a, b) => a - b)).toEqual([...parents].sort((a, b) => a - b))
    for (const parent of parents) {
      const subs = store.filter((item) => item.parentId === parent)
      expect(subCounts.get(parent)).toEqual({ done: subs.filter((s) => s.done === 1).length, total: subs.length })
    }
  })

  describe.each(ZONES)('in %s', (zone) => {
    const counts = todoCounts(plainSource, NOW, zone)
    const b = dayBounds(NOW, zone)
    const open = plainSource.filter((item) => item.done === 0)
    const member = (kind, id) => (item) =>
      kind === 'tag' ? (item.tagIds ?? []).includes(id) : item[`${kind}Id`] === id
    // [sidebar key, the plain definition of its count]
    it.each([
      ['today', () => open.filter((item) => isInTodayList(item, b)).length],
      ['week', () => open.filter((item) => isInWeekList(item, b)).length],
      ['all', () => open.length],
      ['done', () => plainSource.length - open.length],
      ...[1, 2, 3].map((u) => [`urg:${u}`, () => open.filter((item) => Math.max(1, item.sortNo) === u).length]),
      ...[1, 5, 8].map((id) => [`list:${id}`, () => open.filter(member('list', id)).length]),
      ...[1, 4].map((id) => [`group:${id}`, () => open.filter(member('group', id)).length]),
      ...[1, 6].map((id) => [`tag:${id}`, () => open.filter(member('tag', id)).length]),
      ['todayWarn', () => open.some((item) => isInTodayList(item, b)) && open.some((item) => isOverdue(item, NOW))],
    ])('%s', (key, plain) => {
      const expected = plain()
      if (typeof expected === 'number') expect(expected).toBeGreaterThan(0)
      expect(counts[key]).toBe(expected)
    })

    it.each(['today', 'week', 'all', 'done', 'list:3', 'tag:2'])(
      'the %s rows are the open rows the count counts',
      (key) => {
        const rows = visibleTodos(plainSource, key, { now: NOW, zone })
        const shown = key === 'done' ? rows.length : rows.filter((item) => item.done === 0).length
        expect(shown).toBe(counts[key])
      },
    )
  })
})
