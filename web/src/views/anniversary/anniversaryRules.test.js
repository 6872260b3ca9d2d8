import { describe, expect, it } from 'vitest'
import { anniversaryInfo, fromWallClock } from '../../core/dates.js'
import { normalizeItem } from '../../core/items.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import {
  anniversaryCard,
  anniversaryReminder,
  cachedAnniversaryCard,
  cardRows,
  dateFieldMidnight,
  gridColumns,
  parseDateField,
  ymdSpan,
} from './anniversaryRules.js'

const ZONES = ['Asia/Shanghai', 'America/New_York']
const at = (zone, y, m, d, h = 0, mi = 0) => fromWallClock({ year: y, month: m, day: d, hour: h, minute: mi }, zone)

it.each([
  ['2024-03-02', { year: 2024, month: 3, day: 2 }],
  ['2024-02-29', { year: 2024, month: 2, day: 29 }],
  ['2026-02-29', null],
  ['2026-13-01', null],
  ['', null],
  ['2026-3-1', null],
])('reads the date field %j', (text, date) => {
  expect(parseDateField(text)).toEqual(date)
})

describe.each(ZONES)('in %s', (zone) => {
  const now = at(zone, 2026, 3, 10, 15, 0)

  it('takes the date field as local midnight', () => {
    expect(dateFieldMidnight('2026-03-10', zone)).toBe(at(zone, 2026, 3, 10))
  })

  it.each([
    ['yearly, today (09:00 already passed)', [2019, 3, 10], true, [2026, 3, 10, 9]],
    ['yearly, passed this year', [2019, 3, 9], true, [2027, 3, 9, 9]],
    ['yearly, later this year', [2019, 5, 1], true, [2026, 5, 1, 9]],
    ['one-off tomorrow', [2026, 3, 11], false, [2026, 3, 11, 9]],
    ['one-off today', [2026, 3, 10], false, null],
    ['one-off in the past', [2025, 1, 1], false, null],
  ])('reminder: %s', (_n, base, yearly, reminder) => {
    const expected = reminder && at(zone, ...reminder)
    expect(anniversaryReminder(at(zone, ...base), yearly, now, zone)).toBe(expected)
  })

  it.each([
    [
      'yearly today',
      { dueAt: at(zone, 2019, 3, 10), pinned: 1 },
      { number: '7', unit: '周年', main: '今天是 7 周年 🎉', sub: '共 0 天 · 约 0 周' },
    ],
    [
      'elapsed one-off',
      { dueAt: at(zone, 2025, 1, 7), pinned: 0 },
      {
        number: '427',
        unit: '天（已纪念）',
        main: '已纪念 1 年2 个月3 天',
        sub: '共 427 天 · 约 61 周 · 2 周年还有 303 天',
      },
    ],
    [
      'countdown',
      { dueAt: at(zone, 2026, 3, 20), pinned: 0 },
      { number: '10', unit: '天', main: '还有 10 天', sub: '共 10 天 · 约 1 周' },
    ],
    ['no date', { dueAt: null, pinned: 0 }, { number: '0', unit: '', main: '', sub: '' }],
  ])('card: %s', (_n, item, card) => {
    expect(anniversaryCard(anniversaryInfo(item, now, zone), now, zone)).toEqual(card)
  })
})

it.each([
  [{ years: 1, months: 2, days: 3 }, '1 年2 个月3 天'],
  [{ years: 0, months: 0, days: 0 }, '0 天'],
  [{ years: 2, months: 0, days: 5 }, '2 年5 天'],
])('span %j', (diff, text) => {
  expect(ymdSpan(diff)).toBe(text)
})

// [width, columns] for cards of at least 210 px, 12 px apart, as the grid's auto-fill lays them
it.each([
  [0, 1],
  [209, 1],
  [431, 1],
  [432, 2],
  [700, 3],
  [1097, 4],
  [1098, 5],
])('a grid %i px wide holds %i columns', (width, columns) => {
  expect(gridColumns(width, 210, 12)).toBe(columns)
})

describe('10,000 anniversaries', () => {
  const NOW = Date.UTC(2026, 5, 15, 4)
  const items = manyItems(10_000, { type: 4, now: NOW }).map(normalizeItem)

  it.each([1, 3, 7])('in rows of %i: every card once, in order, each row full but the last', (columns) => {
    const rows = cardRows(items, columns)
    expect(rows.flatMap((r) => r.items)).toEqual(items)
    expect(rows).toHaveLength(Math.ceil(items.length / columns))
    expect(rows.slice(0, -1).every((r) => r.items.length === columns)).toBe(true)
    expect(new Set(rows.map((r) => r.key)).size).toBe(rows.length)
  })

  it("each card's texts are those of its record at the clock, and follow the clock", () => {
    const later = NOW + 3 * 86_400_000
    for (const now of [NOW, later]) {
      expect(items.map((item) => cachedAnniversaryCard(item, now))).toEqual(
        items.map((item) => anniversaryCard(anniversaryInfo(item, now), now)),
      )
    }
  })
})
