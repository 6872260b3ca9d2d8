import { describe, expect, it } from 'vitest'
import { fromWallClock } from '../core/dates.js'
import {
  bucketOf,
  groupHeader,
  headText,
  QUICKPOP_TABS,
  quickPopBuckets,
  quickPopList,
  rowTimeLabel,
} from './quickPopLists.js'

const ZONES = ['Asia/Shanghai', 'Europe/Berlin']
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  done: 0,
  deleted: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  dueAt: null,
  endAt: null,
  repeatMask: 0,
  updateTime: 100,
  ...fields,
})

describe.each(ZONES)('in %s', (zone) => {
  // The clock: 10:00 on 10 March 2026; times are given as day offsets and wall-clock times.
  const at = (dayOffset, hour = 0, minute = 0, second = 0, ms = 0) =>
    fromWallClock({ year: 2026, month: 3, day: 10 + dayOffset, hour, minute, second }, zone) + ms
  const NOW = at(0, 10)

  it.each([
    ['no due time', {}, 'undated'],
    ['due at 09:00 today, seen at 10:00', { dueAt: at(0, 9) }, 'overdue'],
    ['deadline yesterday', { endAt: at(-1, 18) }, 'overdue'],
    ['due at 11:00 today', { dueAt: at(0, 11) }, 'today'],
    ['only dueAt at 23:59:59.500 today', { dueAt: at(0, 23, 59, 59, 500) }, 'today'],
    ['started yesterday, deadline tonight', { dueAt: at(-1, 9), endAt: at(0, 20) }, 'today'],
    ['due tomorrow 08:00', { dueAt: at(1, 8) }, 'tomorrow'],
    ['deadline tomorrow 23:59', { endAt: at(1, 23, 59) }, 'tomorrow'],
    ['due in six days at 23:59', { dueAt: at(6, 23, 59) }, 'week'],
    ['due in seven days at 00:00', { dueAt: at(7) }, 'later'],
    ['due in seven days at 10:00', { dueAt: at(7, 10) }, 'later'],
  ])('%s → %s', (_name, fields, group) => {
    expect(bucketOf(todo(1, fields), NOW, zone)).toBe(group)
  })

  it.each([
    ['only dueAt at 23:59:59.500 today', { dueAt: at(0, 23, 59, 59, 500) }, ['upcoming', 'all']],
    ['only dueAt at 23:59:59.000 today', { dueAt: at(0, 23, 59, 59) }, ['today', 'all']],
    ['due tomorrow with a deadline', { dueAt: at(1, 8), endAt: at(2, 8) }, ['all']],
    ['due tomorrow', { dueAt: at(1, 8) }, ['upcoming', 'all']],
    ['undated', {}, ['today', 'all']],
    ['overdue from last week', { endAt: at(-7, 9) }, ['today', 'all']],
    ['done, deadline today', { done: 1, endAt: at(0, 8) }, ['today', 'done', 'all']],
    ['done, dated today without deadline', { done: 1, dueAt: at(0, 8) }, ['today', 'done', 'all']],
    ['done yesterday', { done: 1, endAt: at(-1, 8) }, ['done', 'all']],
    ['done without dates', { done: 1 }, ['done', 'all']],
  ])('%s is listed under %j', (_name, fields, tabs) => {
    const shown = QUICKPOP_TABS.map((t) => t.key).filter(
      (tab) => quickPopList([todo(1, fields)], tab, NOW, zone).length === 1,
    )
    expect(shown).toEqual(tabs)
  })

  it('leaves out subtasks, deleted items and other types', () => {
    const items = [todo(1), todo(2, { parentId: 1 }), todo(3, { deleted: 1 }), todo(4, { type: 1 })]
    expect(quickPopList(items, 'all', NOW, zone).map((i) => i.id)).toEqual([1])
  })

  it('groups in show order, drops empty groups and puts done items last', () => {
    const items = [
      todo(1, { title: 'none' }),
      todo(2, { dueAt: at(3, 9) }),
      todo(3, { endAt: at(0, 9) }),
      todo(4, { done: 1, dueAt: at(0, 8) }),
      todo(5, { dueAt: at(0, 15) }),
      todo(6, { done: 1 }),
    ]
    const groups = quickPopBuckets(quickPopList(items, 'all', NOW, zone), NOW, zone)
    expect(groups.map((g) => [g.label, g.items.map((i) => i.id)])).toEqual([
      ['已逾期', [3]],
      ['今天', [5]],
      ['本周', [2]],
      ['无日期', [1]],
      ['已完成', [4, 6]],
    ])
    expect(groups.map(groupHeader)).toEqual(['已逾期（1）', '今天（1）', '本周（1）', '无日期（1）', '已完成（2）'])
  })

  it.each([
    ['no due time', {}, ''],
    ['today', { dueAt: at(0, 15, 5) }, '15:05'],
    ['deadline on another day', { dueAt: at(0, 9), endAt: at(2, 18) }, '3-12 18:00'],
  ])('row time label: %s', (_name, fields, text) => {
    expect(rowTimeLabel(todo(1, fields), NOW, zone)).toBe(text)
  })
})

describe('order and texts', () => {
  const NOW = Date.UTC(2026, 2, 10, 2)
  it('orders pinned, then urgency (below 1 counts as 1), then due time, then latest change', () => {
    const items = [
      todo(1, { sortNo: 0, updateTime: 5 }),
      todo(2, { sortNo: 1, updateTime: 9 }),
      todo(3, { sortNo: 3 }),
      todo(4, { pinned: 1, sortNo: 0 }),
      todo(5, { sortNo: 3, endAt: NOW + 1000 }),
      todo(6, { sortNo: 0, dueAt: NOW + 5000 }),
    ]
    expect(quickPopList(items, 'all', NOW).map((i) => i.id)).toEqual([4, 5, 3, 6, 2, 1])
  })

  it('heads the list with the tab label and its count', () => {
    expect(QUICKPOP_TABS.map((t) => headText(t.key, 3))).toEqual([
      '今天清单 · 3',
      '未开始清单 · 3',
      '已完成清单 · 3',
      '全部清单 · 3',
    ])
    expect(headText('bogus', 0)).toBe('今天清单 · 0')
  })
})
