import { describe, expect, it } from 'vitest'
import { fromWallClock, occursOnDay } from '../../core/dates.js'
import { normalizeItem } from '../../core/items.js'
import { manyItems, manySpanningItems } from '../../core/manyItems.fixture.js'
import {
  CALENDAR_PALETTE,
  dayBounds,
  dayTitle,
  itemColor,
  itemOnCalendarDay,
  localInputValue,
  monthCells,
  monthStart,
  monthTitle,
  morningInputValue,
  newItemFields,
  parseLocalInput,
  timeMark,
} from './calendarRules.js'

const ZONES = ['Asia/Shanghai', 'Europe/Berlin']
const at = (zone, y, m, d, h = 0, mi = 0) => fromWallClock({ year: y, month: m, day: d, hour: h, minute: mi }, zone)
const item = (id, fields = {}) => ({
  id,
  type: 2,
  title: `i${id}`,
  color: null,
  done: 0,
  pinned: 0,
  dueAt: null,
  endAt: null,
  ...fields,
})

describe.each(ZONES)('itemOnCalendarDay in %s', (zone) => {
  const t = (...p) => at(zone, ...p)
  it.each([
    ['a to-do on its due day', { dueAt: [2026, 3, 10, 23, 59] }, [2026, 3, 10], true],
    ['a to-do not on the next day', { dueAt: [2026, 3, 10, 23, 59] }, [2026, 3, 11], false],
    ['a to-do with endAt but no dueAt is on no day', { endAt: [2026, 3, 10, 9] }, [2026, 3, 10], false],
    ['a schedule with only endAt is on its end day', { type: 3, endAt: [2026, 3, 10, 9] }, [2026, 3, 10], true],
    ['a schedule with only endAt is not on the day before', { type: 3, endAt: [2026, 3, 10, 9] }, [2026, 3, 9], false],
    [
      'a span covers a day in its middle',
      { type: 3, dueAt: [2026, 3, 6, 20], endAt: [2026, 3, 10, 8] },
      [2026, 3, 8],
      true,
    ],
    [
      'a span covers its last day',
      { type: 3, dueAt: [2026, 3, 6, 20], endAt: [2026, 3, 10, 0, 0] },
      [2026, 3, 10],
      true,
    ],
    [
      'a span does not reach the day after its end',
      { type: 3, dueAt: [2026, 3, 6, 20], endAt: [2026, 3, 10, 8] },
      [2026, 3, 11],
      false,
    ],
    ['a to-do span covers its days too', { dueAt: [2026, 3, 6, 20], endAt: [2026, 3, 8, 8] }, [2026, 3, 7], true],
    [
      'a span over the spring clock change covers that day',
      { type: 3, dueAt: [2026, 3, 28, 12], endAt: [2026, 3, 29, 23, 30] },
      [2026, 3, 29],
      true,
    ],
    ['a note on its date', { type: 1, dueAt: [2026, 3, 10, 9] }, [2026, 3, 10], true],
    ['a subtask dated at its creation', { parentId: 4, dueAt: [2026, 3, 10, 15, 3] }, [2026, 3, 10], true],
    ['a one-off anniversary only in its year', { type: 4, dueAt: [2020, 3, 10] }, [2026, 3, 10], false],
    ['a one-off anniversary on its date', { type: 4, dueAt: [2020, 3, 10] }, [2020, 3, 10], true],
    ['a yearly anniversary every year', { type: 4, pinned: 1, dueAt: [2020, 3, 10] }, [2031, 3, 10], true],
    [
      'a yearly anniversary ignores its end',
      { type: 4, pinned: 1, dueAt: [2020, 3, 10], endAt: [2020, 3, 20] },
      [2026, 3, 15],
      false,
    ],
    ['a yearly 29 February in a leap year', { type: 4, pinned: 1, dueAt: [2024, 2, 29] }, [2028, 2, 29], true],
    [
      'a yearly 29 February not on 1 March of a leap year',
      { type: 4, pinned: 1, dueAt: [2024, 2, 29] },
      [2028, 3, 1],
      false,
    ],
    [
      'a yearly 29 February not on 28 February of a common year',
      { type: 4, pinned: 1, dueAt: [2024, 2, 29] },
      [2027, 2, 28],
      false,
    ],
    [
      'a yearly 29 February on 1 March of a common year, with its greeting',
      { type: 4, pinned: 1, dueAt: [2024, 2, 29] },
      [2027, 3, 1],
      true,
    ],
  ])('%s', (_, fields, day, expected) => {
    const times = Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, Array.isArray(v) ? t(...v) : v]))
    expect(itemOnCalendarDay(item(1, times), t(...day, 13), zone)).toBe(expected)
  })
})

describe('dayBounds', () => {
  it.each([
    ['an ordinary day', 'Asia/Shanghai', [2026, 3, 29], 24],
    ['the Berlin day clocks go forward', 'Europe/Berlin', [2026, 3, 29], 23],
    ['the Berlin day clocks go back', 'Europe/Berlin', [2026, 10, 25], 25],
  ])('%s lasts its real length', (_, zone, day, hours) => {
    const { start, end } = dayBounds(at(zone, ...day, 15), zone)
    expect(start).toBe(at(zone, ...day))
    expect(end - start + 1).toBe(hours * 3600000)
  })
})

describe.each(ZONES)('monthCells in %s', (zone) => {
  const t = (...p) => at(zone, ...p)
  const dates = (cells) => cells.map((c) => c.date)

  it.each([
    ['a month starting on Sunday has no leading blanks', [2026, 3], 0, 35],
    ['a common February starting on Sunday fills four rows', [2026, 2], 0, 28],
    ['a month starting on Wednesday has three leading blanks', [2026, 4], 3, 35],
    ['a month starting on Saturday runs to six rows', [2026, 8], 6, 42],
    ['a leap February', [2024, 2], 4, 35],
  ])('%s', (_, [y, m], leading, total) => {
    const cells = monthCells(t(y, m, 17, 9), [], zone)
    expect(cells).toHaveLength(total)
    expect(dates(cells).slice(0, leading + 1)).toEqual([...Array(leading).fill(0), 1])
    expect(cells.filter((c) => c.day !== null)).toHaveLength(new Date(Date.UTC(y, m, 0)).getUTCDate())
    expect(cells[leading].day).toBe(t(y, m, 1))
  })

  it('joins a Friday-to-Tuesday span within each week row, rounded at the row ends', () => {
    const span = item(5, { type: 3, dueAt: t(2026, 3, 6, 18), endAt: t(2026, 3, 10, 9) })
    const cells = monthCells(t(2026, 3, 1), [span], zone)
    const flags = Object.fromEntries(
      cells.filter((c) => c.bars.length).map((c) => [c.date, [c.bars[0].contL, c.bars[0].contR]]),
    )
    expect(flags).toEqual({
      6: [false, true],
      7: [true, false],
      8: [false, true],
      9: [true, true],
      10: [true, false],
    })
  })

  it('does not join into a blank cell before the first day', () => {
    const span = item(5, { type: 3, dueAt: t(2026, 3, 30), endAt: t(2026, 4, 2) })
    const april = monthCells(t(2026, 4, 1), [span], zone)
    const first = april.find((c) => c.date === 1)
    expect(first.bars[0]).toMatchObject({ contL: false, contR: true })
  })

  it('keeps the given order and joins only the same item', () => {
    const a = item(1, { dueAt: t(2026, 3, 4, 9) })
    const b = item(2, { type: 3, dueAt: t(2026, 3, 3, 9), endAt: t(2026, 3, 4, 9) })
    const c = item(3, { dueAt: t(2026, 3, 3, 9) })
    const cells = monthCells(t(2026, 3, 1), [a, b, c], zone)
    const day3 = cells.find((x) => x.date === 3)
    const day4 = cells.find((x) => x.date === 4)
    expect(day3.items.map((i) => i.id)).toEqual([2, 3])
    expect(day4.bars.map((bar) => [bar.item.id, bar.contL])).toEqual([
      [1, false],
      [2, true],
    ])
  })
})

describe('month arithmetic and titles', () => {
  it.each(ZONES)('steps months across a year end in %s', (zone) => {
    const jan = at(zone, 2027, 1, 31, 22)
    expect(monthStart(jan, -1, zone)).toBe(at(zone, 2026, 12, 1))
    expect(monthStart(jan, 1, zone)).toBe(at(zone, 2027, 2, 1))
    expect(monthTitle(jan, zone)).toBe('2027 年 1 月')
    expect(dayTitle(at(zone, 2026, 3, 5, 23, 59), zone)).toBe('3 月 5 日')
  })
})

describe('colours and marks', () => {
  it.each([
    [{ id: 8, color: null }, CALENDAR_PALETTE[0]],
    [{ id: 13, color: null }, '#7b96e0'],
    [{ id: 15, color: '' }, '#c98db8'],
    [{ id: 3, color: '#abc' }, '#abc'],
  ])('%j is drawn in %s', (it_, colour) => {
    expect(itemColor(it_)).toBe(colour)
  })

  it.each([
    [4, '❤️'],
    [2, '📅'],
    [3, '📅'],
    [1, '📝'],
  ])('type %i is marked %s', (type, mark) => {
    expect(timeMark({ type })).toBe(mark)
  })
})

describe.each(ZONES)('date-time fields in %s', (zone) => {
  it.each([
    ['a minute', '2026-03-10T08:05', at(zone, 2026, 3, 10, 8, 5)],
    ['with seconds', '2026-03-10T08:05:30', at(zone, 2026, 3, 10, 8, 5) + 30000],
    ['empty', '', null],
    ['null', null, null],
    ['a date without a time', '2026-03-10', null],
    ['an impossible day', '2026-02-30T08:00', null],
    ['an impossible hour', '2026-03-10T24:00', null],
    ['free text', 'tomorrow', null],
  ])('reads %s', (_, text, ms) => {
    expect(parseLocalInput(text, zone)).toBe(ms)
  })

  it('writes a field text that reads back to the same minute', () => {
    const t = at(zone, 2026, 10, 25, 9, 7)
    expect(localInputValue(t, zone)).toBe('2026-10-25T09:07')
    expect(parseLocalInput(localInputValue(t, zone), zone)).toBe(t)
    expect(morningInputValue(at(zone, 2026, 3, 29, 23, 30), zone)).toBe('2026-03-29T08:00')
  })

  it.each([
    [
      'a to-do with a start only',
      { type: 2, title: ' 交报告 ', start: '2026-03-10T08:00', end: '', remind: '' },
      { type: 2, title: '交报告', dueAt: at(zone, 2026, 3, 10, 8), endAt: null, remindAt: null },
    ],
    [
      'a schedule ending before it starts is taken as it is',
      { type: 3, title: 'x', start: '2026-03-10T10:00', end: '2026-03-10T09:00', remind: '2026-03-10T09:30' },
      {
        type: 3,
        title: 'x',
        dueAt: at(zone, 2026, 3, 10, 10),
        endAt: at(zone, 2026, 3, 10, 9),
        remindAt: at(zone, 2026, 3, 10, 9, 30),
      },
    ],
    [
      'every field empty',
      { type: 2, title: 'y', start: '', end: '', remind: '' },
      { type: 2, title: 'y', dueAt: null, endAt: null, remindAt: null },
    ],
  ])('the form payload for %s', (_, form, fields) => {
    expect(newItemFields(form, zone)).toEqual(fields)
  })
})

describe('at 10,000 items the month buckets match the one-day rule', () => {
  const ids = (list) => list.map((i) => i.id)
  // The rule for one day, as written for a single day: within its local bounds, or spanned.
  const set = (t) => t !== null
  const plainOn = (item, { start, end }, zone) => {
    const within = (t) => set(t) && t >= start && t <= end
    if (item.type === 4) return occursOnDay(item, start, zone)
    if (within(item.dueAt)) return true
    if (set(item.dueAt) && set(item.endAt)) return item.dueAt <= end && item.endAt >= start
    return item.type === 3 && within(item.endAt)
  }

  // [zone, year, month]: the month of the clock change in Berlin, the one before, a leap February.
  describe.each([
    ['Europe/Berlin', 2026, 3],
    ['Europe/Berlin', 2026, 2],
    ['Asia/Shanghai', 2026, 4],
    ['Asia/Shanghai', 2024, 2],
  ])('in %s, %i-%i', (zone, y, m) => {
    const now = at(zone, y, m, 20, 4)
    const store = [...manyItems(8_000, { now }), ...manySpanningItems(2_000, { now, firstId: 8_001 })].map(
      normalizeItem,
    )
    const cells = monthCells(at(zone, y, m, 1), store, zone)
    const days = cells.filter((c) => c.day !== null)
    const holds = cells.map((c) => {
      if (c.day === null) return new Set()
      const bounds = dayBounds(c.day, zone)
      return new Set(ids(store.filter((i) => plainOn(i, bounds, zone))))
    })

    it('each day holds exactly the items on it, in store order', () => {
      expect(days.map((c) => c.items.length).reduce((a, b) => a + b)).toBeGreaterThan(days.length * 100)
      expect(cells.map((c) => ids(c.items))).toEqual(holds.map((h) => [...h]))
    })

    it('each bar joins its neighbour in the week row exactly when the item is on both days', () => {
      const joins = (cell, i) =>
        ids(cell.items).map((id) => [id, i % 7 !== 0 && holds[i - 1].has(id), i % 7 !== 6 && holds[i + 1].has(id)])
      const flags = (cell) => cell.bars.map((bar) => [bar.item.id, bar.contL, bar.contR])
      expect(cells.some((c) => c.bars.some((b) => b.contL))).toBe(true)
      expect(cells.map(flags)).toEqual(cells.map(joins))
    })
  })
})
