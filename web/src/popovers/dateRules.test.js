import { describe, expect, it } from 'vitest'
import {
  INVERTED_RANGE_HINT,
  applyRemindLead,
  calendarCells,
  collectDateChanges,
  initialDateState,
  jumpToToday,
  leadTooltip,
  parseLocalText,
  pickCalendarDay,
  setDeadlineTime,
  toLocalText,
  toggleRepeatDay,
  REMIND_LEADS,
} from './dateRules.js'

// Local wall-clock instants, so every case reads the same in any zone.
const at = (y, mo, d, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime()
const NOW = at(2025, 5, 6, 10, 0)
const state = (item, patch = {}) => ({ ...initialDateState(item, NOW), ...patch })
const none = { dueAt: null, endAt: null, remindAt: null, repeatMask: 0 }

describe('local date-time texts', () => {
  it.each([
    ['2025-05-04T10:00', at(2025, 5, 4, 10, 0)],
    ['2025-05-04T10:00:30', at(2025, 5, 4, 10, 0) + 30000],
    ['', null],
    ['2025-02-30T10:00', null],
    ['2025-13-01T10:00', null],
    ['garbage', null],
  ])('reads %j', (text, expected) => {
    expect(parseLocalText(text)).toBe(expected)
  })

  it('writes zero-padded parts and nothing for none', () => {
    expect(toLocalText(at(2025, 1, 2, 3, 4))).toBe('2025-01-02T03:04')
    expect(toLocalText(null)).toBe('')
  })
})

describe('the starting state', () => {
  it.each([
    [
      'the deadline month first',
      { ...none, endAt: at(2025, 8, 9, 18, 30), dueAt: at(2025, 7, 1) },
      { year: 2025, month: 8 },
      '18:30',
    ],
    ['then the start month', { ...none, dueAt: at(2025, 7, 1, 9, 0) }, { year: 2025, month: 7 }, '23:59'],
    ['else the current month', none, { year: 2025, month: 5 }, '23:59'],
  ])('%s', (_name, item, month, time) => {
    const s = initialDateState(item, NOW)
    expect(s.month).toEqual(month)
    expect(s.deadlineTime).toBe(time)
  })
})

describe('the calendar grid', () => {
  it('has 42 days from the Monday on or before the 1st, marking today and the deadline', () => {
    const cells = calendarCells(state({ ...none, endAt: at(2025, 5, 20, 12) }), NOW)
    expect(cells).toHaveLength(42)
    expect(cells[0]).toMatchObject({ date: at(2025, 4, 28), day: 28, dimmed: true })
    expect(cells.find((c) => c.today).date).toBe(at(2025, 5, 6))
    expect(cells.filter((c) => c.on).map((c) => c.day)).toEqual([20])
  })

  it('starts on the 1st itself when it is a Monday', () => {
    expect(calendarCells(state(none, { month: { year: 2025, month: 9 } }), NOW)[0].date).toBe(at(2025, 9, 1))
  })
})

describe('date tab actions', () => {
  it.each([
    [
      'a day with neither start nor deadline sets the deadline at 23:59',
      none,
      {},
      { deadline: '2025-05-09T23:59', start: '' },
    ],
    [
      'a day with only a start at 08:30 moves the start',
      { ...none, dueAt: at(2025, 5, 1, 8, 30) },
      {},
      { start: '2025-05-09T08:30', deadline: '' },
    ],
    ['a day keeps the deadline time', { ...none, endAt: at(2025, 5, 1, 17, 15) }, {}, { deadline: '2025-05-09T17:15' }],
  ])('%s', (_name, item, patch, expected) => {
    expect(pickCalendarDay(state(item, patch), at(2025, 5, 9))).toMatchObject(expected)
  })

  it.each([
    ['an empty time does nothing', none, '', { deadline: '', deadlineTime: '23:59' }],
    ['a time on no deadline uses today', none, '08:15', { deadline: '2025-05-06T08:15', deadlineTime: '08:15' }],
    [
      'a time keeps the deadline date',
      { ...none, endAt: at(2025, 6, 1, 12) },
      '07:00',
      { deadline: '2025-06-01T07:00' },
    ],
  ])('%s', (_name, item, value, expected) => {
    expect(setDeadlineTime(state(item), value, NOW)).toMatchObject(expected)
  })

  it.each([
    [
      'only a start moves to today keeping its time',
      { ...none, dueAt: at(2025, 1, 3, 7, 45) },
      { start: '2025-05-06T07:45', deadline: '' },
    ],
    [
      'otherwise the deadline becomes today',
      { ...none, endAt: at(2025, 1, 3, 20, 0) },
      { deadline: '2025-05-06T20:00' },
    ],
    ['at 23:59 without a deadline', none, { deadline: '2025-05-06T23:59' }],
  ])('"今天": %s, and shows the current month', (_name, item, expected) => {
    const next = jumpToToday(state(item), NOW)
    expect(next).toMatchObject(expected)
    expect(next.month).toEqual({ year: 2025, month: 5 })
  })
})

describe('reminder leads and weekly repeat', () => {
  it('labels the chips', () => {
    expect(REMIND_LEADS.map(leadTooltip)).toEqual([
      '截止时刻提醒',
      '截止提前5分钟提醒',
      '截止提前30分钟提醒',
      '截止提前1小时提醒',
      '截止提前1天提醒',
    ])
  })

  it.each([
    [
      '"提前1天" from a deadline of 10:00 on 5 May',
      { ...none, endAt: at(2025, 5, 5, 10) },
      {},
      1440,
      '2025-05-04T10:00',
    ],
    ['from the start when there is no deadline', { ...none, dueAt: at(2025, 5, 5, 10) }, {}, 30, '2025-05-05T09:30'],
    [
      'from the given endAt when the texts were emptied',
      { ...none, endAt: at(2025, 5, 5, 10) },
      { deadline: '', start: '' },
      0,
      '2025-05-05T10:00',
    ],
    ['nothing without a base time', none, {}, 5, ''],
  ])('%s', (_name, item, patch, minutes, expected) => {
    expect(applyRemindLead(state(item, patch), item, minutes).reminder).toBe(expected)
  })

  it.each([
    ['no dates, no reminder, at 10:00: tomorrow at 09:00', none, at(2025, 5, 6, 10), '2025-05-07T09:00'],
    ['no dates, before 09:00: today at 09:00', none, at(2025, 5, 6, 8), '2025-05-06T09:00'],
    ['the base time when there is one', { ...none, endAt: at(2025, 5, 9, 18) }, NOW, '2025-05-09T18:00'],
  ])('turning Wednesday on: %s', (_name, item, now, expected) => {
    const next = toggleRepeatDay(state(item), item, 2, now)
    expect(next.bits).toBe(4)
    expect(next.reminder).toBe(expected)
  })

  it('leaves an existing reminder alone', () => {
    const item = { ...none, remindAt: at(2025, 5, 6, 7) }
    expect(toggleRepeatDay(state(item), item, 0, NOW).reminder).toBe('2025-05-06T07:00')
  })
})

describe('collectDateChanges', () => {
  const item = { dueAt: at(2025, 5, 1, 9), endAt: at(2025, 5, 3, 18), remindAt: at(2025, 5, 3, 17), repeatMask: 1 }
  it.each([
    ['nothing changed', {}, {}],
    ['a new deadline', { deadline: '2025-05-04T18:00' }, { endAt: at(2025, 5, 4, 18) }],
    ['a day on and off again sends no repeatMask', { bits: 1 }, {}],
    ['a new weekday set', { bits: 5 }, { repeatMask: 5 }],
    ['an emptied reminder is not sent', { reminder: '' }, {}],
    ['an unreadable start is not sent', { start: '2025-99-01T00:00' }, {}],
  ])('%s', (_name, patch, expected) => {
    expect(collectDateChanges(state(item, patch), item)).toEqual({ changes: expected })
  })

  it.each([
    ['a deadline before the start', { deadline: '2025-04-30T18:00' }],
    ['a start after the deadline', { start: '2025-05-05T09:00' }],
  ])('refuses %s', (_name, patch) => {
    expect(collectDateChanges(state(item, patch), item)).toEqual({ error: INVERTED_RANGE_HINT })
  })
})
