import { describe, expect, it } from 'vitest'
import { fromWallClock, isSameDay } from '../core/dates.js'
import { isInTodayList } from '../core/dayRules.js'
import { dueTimeOf, normalizeItem } from '../core/items.js'
import { manyItems } from '../core/manyItems.fixture.js'
import {
  ballBadge,
  emptyTextFor,
  floatTodoOrder,
  panelBounds,
  panelLists,
  panelTitle,
  timeLineText,
} from './panelLists.js'

const ZONE = 'Asia/Shanghai'
// The panel clock: Wednesday 2025-03-05 10:30 in Shanghai.
const at = (day, hour = 0, minute = 0, second = 0) =>
  fromWallClock({ year: 2025, month: 3, day, hour, minute, second }, ZONE)
const NOW = at(5, 10, 30)
const YESTERDAY = at(4, 9)
const TODAY_9 = at(5, 9)
const TODAY_18 = at(5, 18)
const END_OF_TODAY = at(5, 23, 59, 59)
const TOMORROW_0 = at(6)
const TOMORROW_9 = at(6, 9)

let nextId = 1
function item(fields = {}) {
  return normalizeItem({ id: nextId++, type: 2, done: 0, updateTime: 1000, createTime: 1000, ...fields })
}
const titles = (list) => list.map((i) => i.title)

describe('which tab lists a to-do', () => {
  // [case, fields, expected tabs among today / upcoming / done / all]
  it.each([
    ['no dates', {}, ['today', 'all']],
    ['due later today', { dueAt: TODAY_18 }, ['today', 'all']],
    ['deadline later today', { endAt: TODAY_18 }, ['today', 'all']],
    ['only endAt yesterday, still open (overdue)', { endAt: YESTERDAY }, ['today', 'all']],
    ['dueAt yesterday, no endAt, open (overdue)', { dueAt: YESTERDAY }, ['today', 'all']],
    ['span from yesterday to tomorrow', { dueAt: YESTERDAY, endAt: TOMORROW_9 }, ['today', 'all']],
    ['only endAt next week (start counts as minus infinity)', { endAt: at(12, 9) }, ['today', 'all']],
    ['dueAt tomorrow, no endAt', { dueAt: TOMORROW_9 }, ['upcoming', 'all']],
    ['dueAt exactly at the start of tomorrow', { dueAt: TOMORROW_0 }, ['upcoming', 'all']],
    ['dueAt tomorrow with a deadline: neither today nor upcoming', { dueAt: TOMORROW_9, endAt: at(7, 9) }, ['all']],
    ['dueAt at the end of today', { dueAt: END_OF_TODAY }, ['today', 'all']],
    ['dueAt just after the end of today, before midnight', { dueAt: END_OF_TODAY + 500 }, ['all']],
    ['done, deadline today', { done: 1, endAt: TODAY_9 }, ['today', 'done', 'all']],
    ['done, no deadline, dated today', { done: 1, dueAt: TODAY_9 }, ['today', 'done', 'all']],
    ['done yesterday by its date', { done: 1, dueAt: YESTERDAY }, ['done', 'all']],
    [
      'done, dated today but its deadline was yesterday',
      { done: 1, dueAt: TODAY_9, endAt: YESTERDAY },
      ['done', 'all'],
    ],
    ['done without dates', { done: 1 }, ['done', 'all']],
  ])('%s', (_case, fields, tabs) => {
    const lists = panelLists([item({ title: 'x', ...fields })], NOW, ZONE)
    const shownIn = ['today', 'upcoming', 'done', 'all'].filter((tab) => lists[tab].length === 1)
    expect(shownIn).toEqual(tabs)
  })

  it.each([
    ['a subtask', { parentId: 99 }],
    ['a trashed to-do', { deleted: 1 }],
    ['a note', { type: 1 }],
    ['a schedule', { type: 3 }],
  ])('%s is in no to-do tab', (_case, fields) => {
    const lists = panelLists([item(fields)], NOW, ZONE)
    expect([lists.today, lists.upcoming, lists.done, lists.all].map((l) => l.length)).toEqual([0, 0, 0, 0])
  })
})

describe('the panel order', () => {
  it.each([
    ['open before done', [{ title: 'done', done: 1, pinned: 1, sortNo: 3 }, { title: 'open' }], ['open', 'done']],
    [
      'pinned before unpinned',
      [
        { title: 'plain', sortNo: 3 },
        { title: 'pinned', pinned: 1 },
      ],
      ['pinned', 'plain'],
    ],
    [
      'more urgent first',
      [
        { title: 'u2', sortNo: 2 },
        { title: 'u3', sortNo: 3 },
      ],
      ['u3', 'u2'],
    ],
    [
      'sortNo 0 counts as urgency 1',
      [
        { title: 'zero', sortNo: 0, endAt: TODAY_9 },
        { title: 'one', sortNo: 1, endAt: TODAY_18 },
      ],
      ['zero', 'one'],
    ],
    [
      'earlier due time first',
      [
        { title: 'late', dueAt: TODAY_18 },
        { title: 'early', endAt: TODAY_9 },
      ],
      ['early', 'late'],
    ],
    ['undated after every dated item', [{ title: 'none' }, { title: 'dated', dueAt: TOMORROW_9 }], ['dated', 'none']],
    [
      'equal keys: newest change first',
      [
        { title: 'old', updateTime: 10 },
        { title: 'new', updateTime: 20 },
      ],
      ['new', 'old'],
    ],
  ])('%s', (_case, rows, expected) => {
    const lists = panelLists(
      rows.map((r) => item(r)),
      NOW,
      ZONE,
    )
    expect(titles(lists.all)).toEqual(expected)
    expect(titles([...lists.all].sort(floatTodoOrder))).toEqual(expected)
  })

  it('lists a done to-do whose deadline is today after the open ones on the today tab', () => {
    const lists = panelLists(
      [item({ title: 'done today', done: 1, endAt: TODAY_9, pinned: 1 }), item({ title: 'open', endAt: TODAY_18 })],
      NOW,
      ZONE,
    )
    expect(titles(lists.today)).toEqual(['open', 'done today'])
  })
})

describe("today's schedules and notes", () => {
  it('takes schedules dated today, earliest first, and notes changed today, newest first', () => {
    const lists = panelLists(
      [
        item({ type: 3, title: 'afternoon', dueAt: at(5, 14) }),
        item({ type: 3, title: 'morning', dueAt: TODAY_9 }),
        item({ type: 3, title: 'tomorrow', dueAt: TOMORROW_9 }),
        item({ type: 1, title: 'older note', updateTime: TODAY_9 }),
        item({ type: 1, title: 'newer note', updateTime: at(5, 10) }),
        item({ type: 1, title: 'yesterday note', updateTime: YESTERDAY }),
      ],
      NOW,
      ZONE,
    )
    expect(titles(lists.schedules)).toEqual(['morning', 'afternoon'])
    expect(titles(lists.notes)).toEqual(['newer note', 'older note'])
  })
})

describe('empty texts', () => {
  const empty = panelLists([], NOW, ZONE)
  it.each([
    ['today', '今天没有到期事项 🎉'],
    ['upcoming', '没有未开始的待办'],
    ['done', '还没有完成的待办'],
    ['all', '暂无待办'],
  ])('an empty %s tab reads %s', (tab, text) => {
    expect(emptyTextFor(tab, empty)).toBe(text)
  })

  it('one schedule today and no to-dos: no empty text on today, the schedules count 1', () => {
    const lists = panelLists([item({ type: 3, title: 's', dueAt: TODAY_9 })], NOW, ZONE)
    expect(emptyTextFor('today', lists)).toBeNull()
    expect(lists.schedules).toHaveLength(1)
    expect(emptyTextFor('all', lists)).toBe('暂无待办')
  })

  it('a note today also keeps the today tab from reading empty', () => {
    const lists = panelLists([item({ type: 1, title: 'n', updateTime: TODAY_9 })], NOW, ZONE)
    expect(emptyTextFor('today', lists)).toBeNull()
  })
})

describe('the time line of a row', () => {
  it.each([
    ['done', { done: 1, endAt: YESTERDAY }, '已完成'],
    ['overdue by its deadline', { endAt: YESTERDAY }, '逾期 截止 3-04 09:00'],
    ['overdue earlier today', { dueAt: TODAY_9 }, '逾期 截止 3-05 09:00'],
    ['deadline later today', { dueAt: YESTERDAY, endAt: TODAY_18 }, '今日截止'],
    ['starts tomorrow', { dueAt: TOMORROW_9 }, ' 开始 3-06 09:00'],
    ['starts later today', { dueAt: TODAY_18 }, '今天'],
    ['no dates', {}, '今天'],
    ['deadline on a later day', { dueAt: TODAY_18, endAt: TOMORROW_9 }, '截止 3-06 09:00'],
  ])('%s', (_case, fields, text) => {
    expect(timeLineText(item(fields), NOW, ZONE)).toBe(text)
  })
})

describe('the ball', () => {
  it.each([
    ['nothing today', [], { count: 0, alert: false }],
    ['two open, one done', [{}, { dueAt: TODAY_18 }, { done: 1, endAt: TODAY_9 }], { count: 2, alert: false }],
    ['an overdue one raises the alert', [{ endAt: YESTERDAY }, {}], { count: 2, alert: true }],
    ['a to-do due earlier today is overdue too', [{ dueAt: TODAY_9 }], { count: 1, alert: true }],
    ['upcoming ones do not count', [{ dueAt: TOMORROW_9 }], { count: 0, alert: false }],
  ])('%s', (_case, rows, expected) => {
    const lists = panelLists(
      rows.map((r) => item(r)),
      NOW,
      ZONE,
    )
    expect(ballBadge(lists.today, NOW)).toEqual(expected)
  })
})

describe('small texts', () => {
  it.each([
    [{ nickname: '小明' }, '小明的清单'],
    [{ nickname: '' }, 'tidlo的清单'],
    [null, 'tidlo的清单'],
  ])('header of profile %j', (profile, text) => {
    expect(panelTitle(profile)).toBe(text)
  })
})

describe('at 10,000 items the one-pass tabs match their plain definitions', () => {
  const STORE_NOW = Date.UTC(2026, 5, 15, 4)
  const store = manyItems(10_000, { now: STORE_NOW }).map(normalizeItem)
  const b = panelBounds(STORE_NOW, ZONE)
  const todos = store.filter((i) => i.type === 2 && i.parentId === null)
  const plainTab = (rule) => todos.filter(rule).sort(floatTodoOrder)
  const lists = panelLists(store, STORE_NOW, ZONE)

  // [tab, its plain definition]
  it.each([
    ['all', () => plainTab(() => true)],
    ['done', () => plainTab((i) => i.done === 1)],
    ['today', () => plainTab((i) => (i.done === 0 ? isInTodayList(i, b) : isSameDay(dueTimeOf(i), STORE_NOW, ZONE)))],
    ['upcoming', () => plainTab((i) => i.done === 0 && i.dueAt >= b.startOfTomorrow && i.endAt === null)],
    [
      'schedules',
      () => store.filter((i) => i.type === 3 && isSameDay(i.dueAt, STORE_NOW, ZONE)).sort((x, y) => x.dueAt - y.dueAt),
    ],
    [
      'notes',
      () =>
        store
          .filter((i) => i.type === 1 && isSameDay(i.updateTime, STORE_NOW, ZONE))
          .sort((x, y) => y.updateTime - x.updateTime),
    ],
  ])('%s', (tab, plain) => {
    const expected = plain()
    expect(expected.length).toBeGreaterThan(0)
    expect(lists[tab].map((i) => i.id)).toEqual(expected.map((i) => i.id))
  })

  it("the ball counts today's open to-dos", () => {
    const open = todos.filter((i) => i.done === 0 && isInTodayList(i, b))
    expect(ballBadge(lists.today, STORE_NOW).count).toBe(open.length)
  })
})
