import { describe, expect, it } from 'vitest'
import {
  anniversaryInfo,
  diffYmd,
  formatDate,
  formatTime,
  fromWallClock,
  isAnniversaryToday,
  isSameDay,
  moodDayKey,
  occursOnDay,
  startOfDay,
  wallClock,
} from './dates.js'

// Every case runs in a zone without clock changes and in one with them; inputs are built as wall
// clock readings of that zone, so the process's own zone plays no part.
const ZONES = ['Asia/Shanghai', 'Europe/Berlin']
const at = (zone, year, month, day, hour = 0, minute = 0) => fromWallClock({ year, month, day, hour, minute }, zone)

describe.each(ZONES)('in %s', (zone) => {
  it('wall clock readings round-trip', () => {
    for (const [y, m, d, h, mi] of [
      [2026, 3, 29, 12, 0],
      [2026, 10, 25, 1, 30],
      [2024, 2, 29, 23, 59],
      [2026, 1, 1, 0, 0],
    ]) {
      expect(wallClock(at(zone, y, m, d, h, mi), zone)).toMatchObject({
        year: y,
        month: m,
        day: d,
        hour: h,
        minute: mi,
      })
    }
  })

  it.each([
    ['a plain day', [2026, 3, 5, 9, 7], [2026, 3, 5]],
    ['the day clocks go forward in Berlin', [2026, 3, 29, 18, 0], [2026, 3, 29]],
    ['the day clocks go back in Berlin', [2026, 10, 25, 23, 0], [2026, 10, 25]],
  ])('startOfDay: %s is that date at 00:00', (_n, when, day) => {
    const start = startOfDay(at(zone, ...when), zone)
    expect(start).toBe(at(zone, ...day))
    expect(wallClock(start, zone)).toMatchObject({ hour: 0, minute: 0, second: 0 })
  })

  it.each([
    ['15 Jan to 3 Mar of a common year', [2026, 1, 15], [2026, 3, 3], { years: 0, months: 1, days: 16 }],
    ['the same day', [2026, 5, 5], [2026, 5, 5], { years: 0, months: 0, days: 0 }],
    ['a year and a day', [2025, 2, 10], [2026, 2, 11], { years: 1, months: 0, days: 1 }],
    ['across the year end', [2025, 12, 20], [2026, 1, 5], { years: 0, months: 0, days: 16 }],
    ['31 Mar to 1 May (one borrow suffices)', [2026, 3, 31], [2026, 5, 1], { years: 0, months: 1, days: 0 }],
    [
      '31 Jan to 1 Mar borrows twice instead of going negative',
      [2026, 1, 31],
      [2026, 3, 1],
      { years: 0, months: 0, days: 29 },
    ],
    ['31 Jan to 1 Mar of a leap year', [2024, 1, 31], [2024, 3, 1], { years: 0, months: 0, days: 30 }],
    ['times of day play no part', [2026, 3, 28, 23, 0], [2026, 3, 30, 0, 30], { years: 0, months: 0, days: 2 }],
  ])('diffYmd: %s', (_n, from, to, expected) => {
    expect(diffYmd(at(zone, ...from), at(zone, ...to), zone)).toEqual(expected)
  })

  describe('anniversaryInfo', () => {
    const now = at(zone, 2026, 3, 4, 15, 30)

    it.each([
      [
        'yearly on today',
        { dueAt: at(zone, 2020, 3, 4, 8), pinned: 1 },
        {
          isToday: true,
          elapsed: false,
          totalDays: 0,
          roundYears: 6,
          target: [2026, 3, 4],
          years: 0,
          months: 0,
          days: 0,
        },
      ],
      [
        'yearly tomorrow',
        { dueAt: at(zone, 2020, 3, 5), pinned: 1 },
        { isToday: false, elapsed: false, totalDays: 1, roundYears: 6, target: [2026, 3, 5], days: 1 },
      ],
      [
        'yearly, passed this year: next year',
        { dueAt: at(zone, 2020, 3, 3), pinned: 1 },
        {
          isToday: false,
          totalDays: 364,
          weeks: 52,
          roundYears: 7,
          target: [2027, 3, 3],
          years: 0,
          months: 11,
          days: 27,
        },
      ],
      [
        'one-off today',
        { dueAt: at(zone, 2026, 3, 4, 9), pinned: 0 },
        {
          elapsed: true,
          isToday: false,
          totalDays: 0,
          target: [2027, 3, 4],
          roundYears: 1,
          years: 0,
          months: 0,
          days: 0,
        },
      ],
      [
        'one-off in the past',
        { dueAt: at(zone, 2024, 1, 15), pinned: 0 },
        {
          elapsed: true,
          totalDays: 779,
          weeks: 111,
          target: [2027, 1, 15],
          roundYears: 3,
          years: 2,
          months: 1,
          days: 17,
        },
      ],
      [
        'one-off in the future',
        { dueAt: at(zone, 2026, 4, 1), pinned: 0 },
        {
          elapsed: false,
          isToday: false,
          totalDays: 28,
          weeks: 4,
          target: [2026, 4, 1],
          roundYears: 0,
          months: 0,
          days: 28,
        },
      ],
      [
        '29 Feb yearly in a common year falls on 1 March',
        { dueAt: at(zone, 2024, 2, 29), pinned: 1 },
        { totalDays: 362, target: [2027, 3, 1], roundYears: 3 },
      ],
    ])('%s', (_n, item, expected) => {
      const { target, ...rest } = expected
      const info = anniversaryInfo(item, now, zone)
      expect(info).toMatchObject(rest)
      const t = wallClock(info.target, zone)
      expect([t.year, t.month, t.day]).toEqual(target)
      expect(info.base.getTime()).toBe(startOfDay(item.dueAt, zone))
    })

    it('counts whole days across a clock change', () => {
      const before = at(zone, 2026, 3, 28, 12)
      expect(anniversaryInfo({ dueAt: at(zone, 2026, 3, 30), pinned: 0 }, before, zone).totalDays).toBe(2)
      const autumn = at(zone, 2026, 10, 24, 12)
      expect(anniversaryInfo({ dueAt: at(zone, 2026, 10, 26), pinned: 0 }, autumn, zone).totalDays).toBe(2)
    })

    it('no date: null', () => {
      expect(anniversaryInfo({ dueAt: null }, now, zone)).toBeNull()
    })
  })

  it.each([
    ['yearly, same month and day', { pinned: 1, dueAt: [2020, 3, 4] }, [2026, 3, 4], true],
    ['yearly, other day', { pinned: 1, dueAt: [2020, 3, 4] }, [2026, 3, 5], false],
    ['one-off, other year', { pinned: 0, dueAt: [2020, 3, 4] }, [2026, 3, 4], false],
    ['one-off, that day', { pinned: 0, dueAt: [2026, 3, 4, 22] }, [2026, 3, 4, 1], true],
    [
      '29 Feb yearly on 1 Mar of a common year (as anniversaryInfo counts it)',
      { pinned: 1, dueAt: [2024, 2, 29] },
      [2026, 3, 1],
      true,
    ],
    ['29 Feb yearly on 29 Feb of a leap year', { pinned: 1, dueAt: [2024, 2, 29] }, [2028, 2, 29], true],
    ['29 Feb yearly not on 1 Mar of a leap year', { pinned: 1, dueAt: [2024, 2, 29] }, [2028, 3, 1], false],
    ['no date', { pinned: 1, dueAt: null }, [2026, 3, 4], false],
  ])('isAnniversaryToday / occursOnDay: %s', (_n, { pinned, dueAt }, day, expected) => {
    const item = { pinned, dueAt: dueAt ? at(zone, ...dueAt) : null }
    expect(isAnniversaryToday(item, at(zone, ...day), zone)).toBe(expected)
    expect(occursOnDay(item, new Date(at(zone, ...day)), zone)).toBe(expected)
  })

  it.each([
    [[2026, 3, 5, 9, 7], false, '09:07'],
    [[2026, 3, 5, 9, 7], true, '3-05 09:07'],
    [[2026, 12, 25, 23, 59], true, '12-25 23:59'],
    [[2026, 3, 29, 3, 30], false, '03:30'],
  ])('formatTime(%j, %j) is %j', (when, withDate, text) => {
    expect(formatTime(at(zone, ...when), withDate, zone)).toBe(text)
  })

  it('formatDate and isSameDay', () => {
    expect(formatDate(at(zone, 2026, 3, 4, 23, 59), zone)).toBe('2026-03-04')
    expect(isSameDay(at(zone, 2026, 3, 4, 0, 0), at(zone, 2026, 3, 4, 23, 59), zone)).toBe(true)
    expect(isSameDay(at(zone, 2026, 3, 4, 23, 59), at(zone, 2026, 3, 5, 0, 0), zone)).toBe(false)
  })
})

describe('the same instant is a different day in each zone', () => {
  it('formatters read the given zone', () => {
    const instant = Date.UTC(2026, 2, 4, 20, 30) // 04:30 on the 5th in Shanghai, 21:30 on the 4th in Berlin
    expect(formatTime(instant, true, 'Asia/Shanghai')).toBe('3-05 04:30')
    expect(formatTime(instant, true, 'Europe/Berlin')).toBe('3-04 21:30')
    expect(isSameDay(instant, Date.UTC(2026, 2, 4, 12), 'Asia/Shanghai')).toBe(false)
    expect(isSameDay(instant, Date.UTC(2026, 2, 4, 12), 'Europe/Berlin')).toBe(true)
  })

  it('without a zone the page clock is used', () => {
    const local = new Date(2026, 2, 5, 9, 7).getTime()
    expect(formatTime(local, true)).toBe('3-05 09:07')
    expect(startOfDay(local)).toBe(new Date(2026, 2, 5).getTime())
  })
})

describe('empty times and day keys', () => {
  it.each([null, 0, undefined, Number.NaN])('formatTime/formatDate of %j are empty; isSameDay is false', (t) => {
    expect(formatTime(t)).toBe('')
    expect(formatTime(t, true)).toBe('')
    expect(formatDate(t)).toBe('')
    expect(isSameDay(t, new Date())).toBe(false)
  })

  it.each([
    [[2026, 3, 4], '2026-03-04'],
    [[2026, 12, 31], '2026-12-31'],
    [[826, 1, 2], '826-01-02'],
    [[2026], '2026-01-01'],
    [[], '1970-01-01'],
    [null, '1970-01-01'],
  ])('moodDayKey(%j) is %j', (triple, key) => {
    expect(moodDayKey(triple)).toBe(key)
  })
})
