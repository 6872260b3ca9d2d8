import { describe, expect, it } from 'vitest'
import { fromWallClock } from './dates.js'
import { dayBounds, isInTodayList, isInWeekList, isOverdue } from './dayRules.js'
import { normalizeItem } from './items.js'

const ZONES = ['Asia/Shanghai', 'America/New_York']

const todo = (id, fields = {}) =>
  normalizeItem({ id, type: 2, title: `t${id}`, updateTime: 1000 + id, createTime: id, ...fields })

describe.each(ZONES)('day rules at the day edges in %s', (zone) => {
  const at = (day, hour = 0, minute = 0, second = 0, millisecond = 0) =>
    fromWallClock({ year: 2026, month: 3, day, hour, minute, second, millisecond }, zone)
  const now = at(10, 10)

  it('ends the day at 23:59:59.000 and the week 144 hours later', () => {
    const b = dayBounds(now, zone)
    expect(b.startOfToday).toBe(at(10))
    expect(b.endOfToday).toBe(at(10, 23, 59, 59))
    expect(b.weekLimit).toBe(at(10, 23, 59, 59) + 6 * 24 * 3600 * 1000)
  })

  // [case, fields, in today's list]
  it.each([
    ['no dates', {}, true],
    ['due at today 00:00:00.000', { dueAt: at(10) }, true],
    ['due at today 23:59:59.000', { dueAt: at(10, 23, 59, 59) }, true],
    ['due at today 23:59:59.500 (after the end of today)', { dueAt: at(10, 23, 59, 59, 500) }, false],
    ['due tomorrow 00:00', { dueAt: at(11) }, false],
    ['open, due yesterday 23:59:59.999', { dueAt: at(9, 23, 59, 59, 999) }, true],
    ['done, due yesterday 23:59:59.999', { dueAt: at(9, 23, 59, 59, 999), done: 1 }, false],
    ['open, due yesterday morning', { dueAt: at(9, 9) }, true],
    ['only a deadline next week (start counts as minus infinity)', { endAt: at(17, 12) }, true],
    ['started last week, ends tomorrow', { dueAt: at(3), endAt: at(11) }, true],
    ['starts tomorrow, ends next week', { dueAt: at(11), endAt: at(17) }, false],
    ['open, deadline yesterday though it started earlier', { dueAt: at(1), endAt: at(9, 18) }, true],
    ['done, ended yesterday', { dueAt: at(1), endAt: at(9, 18), done: 1 }, false],
  ])('today list: %s', (_name, fields, expected) => {
    expect(isInTodayList(todo(1, fields), now, zone)).toBe(expected)
  })

  // [case, fields, in the week list]
  it.each([
    ['no dates', {}, false],
    ['due yesterday (overdue)', { dueAt: at(9, 9) }, true],
    ['due at the week limit', { dueAt: dayBounds(now, zone).weekLimit }, true],
    ['due 1 ms after the week limit', { dueAt: dayBounds(now, zone).weekLimit + 1 }, false],
    ['deadline after the limit although due today', { dueAt: at(10, 12), endAt: at(20) }, false],
    ['only a deadline within the week', { endAt: at(15) }, true],
  ])('week list: %s', (_name, fields, expected) => {
    expect(isInWeekList(todo(1, fields), now, zone)).toBe(expected)
  })

  // [case, fields, overdue]
  it.each([
    ['open, deadline a minute ago', { endAt: now - 60000 }, true],
    ['done, deadline a minute ago', { endAt: now - 60000, done: 1 }, false],
    ['deadline ahead wins over a past date', { dueAt: now - 60000, endAt: now + 60000 }, false],
    ['due exactly now', { dueAt: now }, false],
    ['no dates', {}, false],
  ])('overdue: %s', (_name, fields, expected) => {
    expect(isOverdue(todo(1, fields), now)).toBe(expected)
  })
})

describe('the week limit counts hours, not calendar days', () => {
  // New York moves its clocks forward on 8 March 2026: six times 24 hours after the end of
  // 7 March is 00:59:59 on 14 March there, while in Shanghai it is 23:59:59 on 13 March.
  it.each([
    ['America/New_York', true],
    ['Asia/Shanghai', false],
  ])('%s', (zone, expected) => {
    const now = fromWallClock({ year: 2026, month: 3, day: 7, hour: 9 }, zone)
    const due = fromWallClock({ year: 2026, month: 3, day: 14, hour: 0, minute: 30 }, zone)
    expect(isInWeekList(todo(1, { dueAt: due }), now, zone)).toBe(expected)
  })
})
