import { describe, expect, it } from 'vitest'
import { fromWallClock } from '../../core/dates.js'
import { placeTagPopover, relativeDueLabel, textSaveFields, toggledTags } from './editorRules.js'

describe.each(['Asia/Shanghai', 'America/New_York'])('relativeDueLabel in %s', (zone) => {
  // Tuesday 10 March 2026, 10:00.
  const now = fromWallClock({ year: 2026, month: 3, day: 10, hour: 10 }, zone)
  const day = (d, hour = 9) => fromWallClock({ year: 2026, month: 3, day: d, hour }, zone)

  // [case, fields, text, tone]
  it.each([
    ['no date', {}, '日期与提醒', 'none'],
    ['yesterday, still open', { dueAt: day(9) }, '超期1天 3月9日', 'overdue'],
    ['yesterday, done', { dueAt: day(9), done: 1 }, '超期1天 3月9日', 'due'],
    ['earlier today, open', { dueAt: day(10, 8) }, '今天 3月10日', 'overdue'],
    ['later today', { dueAt: day(10, 23) }, '今天 3月10日', 'due'],
    ['tomorrow', { dueAt: day(11, 0) }, '明天 3月11日', 'due'],
    ['3 days ahead', { dueAt: day(13) }, '周五 3月13日', 'due'],
    ['6 days ahead', { dueAt: day(16) }, '周一 3月16日', 'due'],
    ['7 days ahead', { dueAt: day(17) }, '下周二 3月17日', 'due'],
    ['9 days ahead', { dueAt: day(19) }, '下周四 3月19日', 'due'],
    ['14 days ahead', { dueAt: day(24) }, '14天以后 3月24日', 'due'],
    ['20 days ahead', { dueAt: day(30) }, '20天以后 3月30日', 'due'],
    ['the deadline decides', { dueAt: day(1), endAt: day(11) }, '明天 3月11日', 'due'],
  ])('%s', (_name, fields, text, tone) => {
    expect(relativeDueLabel({ done: 0, dueAt: null, endAt: null, ...fields }, now, zone)).toEqual({ text, tone })
  })

  it.each([
    [45, '45天以后'],
    [46, '2个月后'],
    [100, '3个月后'],
  ])('%i days ahead begins with %s', (n, start) => {
    const due = fromWallClock({ year: 2026, month: 3, day: 10 + n, hour: 9 }, zone)
    expect(relativeDueLabel({ done: 0, dueAt: due, endAt: null }, now, zone).text.startsWith(start)).toBe(true)
  })
})

describe('placeTagPopover', () => {
  const button = (left, top, height = 28) => ({ left, top, bottom: top + height })

  // [case, button, window width, height, own height, expected]
  it.each([
    ['below with room', button(100, 100), 980, 700, 200, { left: 100, top: 134, maxHeight: 300, above: false }],
    [
      'near the lower edge it opens upwards',
      button(100, 560),
      980,
      700,
      200,
      { left: 100, top: 354, maxHeight: 300, above: true },
    ],
    [
      'upwards it never goes above 8 px',
      button(100, 200),
      980,
      320,
      300,
      { left: 100, top: 8, maxHeight: 186, above: true },
    ],
    [
      'little room either way keeps it below at the minimum height',
      button(100, 90),
      980,
      240,
      300,
      { left: 100, top: 124, maxHeight: 120, above: false },
    ],
    [
      'the left edge clamps to the window',
      button(900, 100),
      980,
      700,
      100,
      { left: 782, top: 134, maxHeight: 300, above: false },
    ],
    [
      'never left of 8 px, even in a narrow window',
      button(2, 100),
      150,
      700,
      100,
      { left: 8, top: 134, maxHeight: 300, above: false },
    ],
  ])('%s', (_name, rect, w, h, own, expected) => {
    expect(placeTagPopover(rect, w, h, own)).toEqual(expected)
  })
})

describe('textSaveFields', () => {
  const base = { titleText: '标题', contentText: '正文', savedTitle: '标题', savedContent: '正文' }

  // [case, state, fields]
  it.each([
    ['nothing changed', {}, null],
    ['a new title alone', { titleText: ' 新标题 ', titleDirty: true }, { title: '新标题' }],
    ['new content alone', { contentText: '新正文', contentDirty: true }, { content: '新正文' }],
    ['both', { titleText: 'a', contentText: 'b', titleDirty: true, contentDirty: true }, { title: 'a', content: 'b' }],
    ['a cleared title sends the saved one', { titleText: '  ', titleDirty: true }, { title: '标题' }],
    ['a title differing only in spaces', { titleText: ' 标题 ', titleDirty: true }, null],
    [
      'a title the user did not touch is not sent, though the server has another',
      { savedTitle: '别处改的', titleDirty: false, contentText: 'x', contentDirty: true },
      { content: 'x' },
    ],
    ['content keeps its spaces', { contentText: ' 正文 ', contentDirty: true }, { content: ' 正文 ' }],
  ])('%s', (_name, state, expected) => {
    expect(textSaveFields({ titleDirty: false, contentDirty: false, ...base, ...state })).toEqual(expected)
  })

  it.each([
    [[1, 2], 2, [1]],
    [[1], 3, [1, 3]],
    [null, 4, [4]],
  ])('tags %j toggled with %i give %j', (tags, id, expected) => {
    expect(toggledTags(tags, id)).toEqual(expected)
  })
})
