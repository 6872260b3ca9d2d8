import { expect, it } from 'vitest'
import { moodDayCount, moodMonths, moodWeekday } from './moodRules.js'

it('groups by month in history order, newest month first', () => {
  const history = [
    { day: '2024-03-02', mood: '😀', note: '' },
    { day: '2024-03-01', mood: '', note: 'x' },
    { day: '2024-02-28', mood: '😢', note: '' },
  ]
  expect(moodMonths(history).map((m) => [m.month, m.entries.map((e) => e.day)])).toEqual([
    ['2024-03', ['2024-03-02', '2024-03-01']],
    ['2024-02', ['2024-02-28']],
  ])
  expect(moodDayCount(history)).toBe(2)
})

it.each([
  ['2024-03-02', '周六'],
  ['2024-03-03', '周日'],
  ['2026-12-27', '周日'],
  ['2024-02-30', ''],
  ['garbage', ''],
])('%s is %j', (day, weekday) => {
  expect(moodWeekday(day)).toBe(weekday)
})
