import { describe, expect, it } from 'vitest'
import { fromWallClock } from '../../core/dates.js'
import { normalizeItem } from '../../core/items.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import { isImportant, isOverdue, quadrantKey, quadrantsOf, endOfDay } from './quadrantRules.js'

const ZONES = ['Asia/Shanghai', 'America/New_York']
const at = (zone, y, m, d, h = 0, mi = 0) => fromWallClock({ year: y, month: m, day: d, hour: h, minute: mi }, zone)
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  parentId: null,
  done: 0,
  pinned: 0,
  sortNo: 0,
  dueAt: null,
  endAt: null,
  updateTime: id,
  ...fields,
})

describe.each(ZONES)('in %s', (zone) => {
  const now = at(zone, 2026, 3, 10, 10, 0)
  const end = endOfDay(now, zone)

  it.each([
    ['deadline 23:59 today', { endAt: at(zone, 2026, 3, 10, 23, 59) }, true],
    ['deadline 00:00 tomorrow', { endAt: at(zone, 2026, 3, 11, 0, 0) }, false],
    ['no dates', {}, false],
    ['date today without deadline', { dueAt: at(zone, 2026, 3, 10, 18) }, true],
    ['date today but deadline tomorrow', { dueAt: at(zone, 2026, 3, 10, 8), endAt: at(zone, 2026, 3, 11, 8) }, false],
    ['overdue a week', { endAt: at(zone, 2026, 3, 3, 9) }, true],
  ])('urgency: %s', (_n, fields, urgent) => {
    const important = quadrantKey(todo(1, { sortNo: 3, ...fields }), end)
    const plain = quadrantKey(todo(1, { sortNo: 1, ...fields }), end)
    expect([important, plain]).toEqual(urgent ? ['q1', 'q3'] : ['q2', 'q4'])
  })

  it('orders a quadrant pinned first, then by due time (undated last), then newest change', () => {
    const items = [
      todo(1, { sortNo: 2 }),
      todo(2, { sortNo: 2, endAt: at(zone, 2026, 3, 20) }),
      todo(3, { sortNo: 2, dueAt: at(zone, 2026, 3, 15) }),
      todo(4, { sortNo: 2, pinned: 1 }),
      todo(5, { sortNo: 2 }),
      todo(6, { sortNo: 2, done: 1 }),
    ]
    const q = quadrantsOf(items, endOfDay(now, zone))
    expect(q.q2.map((i) => i.id)).toEqual([4, 3, 2, 5, 1])
    expect([q.q1, q.q3, q.q4]).toEqual([[], [], []])
  })

  it('is overdue only before the clock', () => {
    expect(isOverdue(todo(1, { endAt: now - 1 }), now)).toBe(true)
    expect(isOverdue(todo(1, { endAt: now }), now)).toBe(false)
    expect(isOverdue(todo(1), now)).toBe(false)
  })
})

it.each([
  [0, false],
  [1, false],
  [2, true],
  [3, true],
])('sortNo %i important: %s', (sortNo, important) => {
  expect(isImportant({ sortNo })).toBe(important)
})

describe('at 10,000 items the one-pass quadrants match their plain definition', () => {
  const NOW = Date.UTC(2026, 5, 15, 4)
  const store = manyItems(10_000, { now: NOW }).map(normalizeItem)

  describe.each(ZONES)('in %s', (zone) => {
    const end = endOfDay(NOW, zone)
    const quadrants = quadrantsOf(store, end)
    const open = store.filter((item) => item.type === 2 && item.parentId === null && item.done === 0)
    const due = (item) => item.endAt ?? item.dueAt
    const urgent = (item) => due(item) !== null && due(item) <= end
    const important = (item) => Math.max(1, item.sortNo) >= 2
    // [quadrant, the plain definition of its members]
    it.each([
      ['q1', (item) => important(item) && urgent(item)],
      ['q2', (item) => important(item) && !urgent(item)],
      ['q3', (item) => !important(item) && urgent(item)],
      ['q4', (item) => !important(item) && !urgent(item)],
    ])('%s holds its open top-level to-dos, pinned first, then by deadline, then newest change', (key, member) => {
      const list = quadrants[key]
      const expected = open.filter(member)
      expect(expected.length).toBeGreaterThan(100)
      expect(list.map((i) => i.id).sort((a, b) => a - b)).toEqual(expected.map((i) => i.id))
      const rank = (i) => [-i.pinned, due(i) ?? 2 ** 53 - 1, -i.updateTime]
      const before = (a, b) => {
        const [x, y] = [rank(a), rank(b)]
        const k = x.findIndex((v, n) => v !== y[n])
        return k < 0 || x[k] < y[k]
      }
      expect(list.every((item, n) => n === 0 || before(list[n - 1], item))).toBe(true)
    })
  })
})
