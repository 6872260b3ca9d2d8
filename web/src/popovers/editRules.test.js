import { describe, expect, it } from 'vitest'
import { cleanExtras, dateChipFields, draftBody, editPopDateLabel, firstSentenceTitle } from './editRules.js'

const at = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime()
const NOW = at(2025, 3, 1, 15, 20)

describe('firstSentenceTitle', () => {
  it.each([
    ['the first sentence with its "。"', '  今天去买菜。然后做饭 ', '今天去买菜。'],
    ['the first line only', '第一行\r\n第二行。', '第一行'],
    ['the earliest sentence end of any kind', 'Really? Yes! 好', 'Really?'],
    ['50 characters of a long line', 'a'.repeat(80), 'a'.repeat(50)],
    ['whole emoji, never half of one', '😀'.repeat(60), '😀'.repeat(50)],
    ['nothing for blank text', '  \n ', ''],
  ])('%s', (_name, text, expected) => {
    expect(firstSentenceTitle(text)).toBe(expected)
  })
})

describe('editPopDateLabel', () => {
  it.each([
    ['no dates', { endAt: null, dueAt: null }, '日期与提醒'],
    ['due today', { endAt: at(2025, 3, 1, 23, 59), dueAt: null }, '今天 3月1日'],
    ['due tomorrow by its start', { endAt: null, dueAt: at(2025, 3, 2, 0, 10) }, '明天 3月2日'],
    ['due yesterday', { endAt: at(2025, 2, 28, 9), dueAt: null }, '昨天 2月28日'],
    ['due a week ago: the date alone', { endAt: at(2025, 2, 22, 9), dueAt: null }, '2月22日'],
    ['the deadline over the start', { endAt: at(2025, 3, 9, 9), dueAt: at(2025, 3, 1, 9) }, '3月9日'],
  ])('%s', (_name, item, expected) => {
    expect(editPopDateLabel(item, NOW)).toBe(expected)
  })

  it('reads the same without a working copy', () => {
    expect(editPopDateLabel(null, NOW)).toBe('日期与提醒')
  })
})

describe('dateChipFields', () => {
  it.each([
    ['today', { dueAt: NOW, endAt: at(2025, 3, 1, 23, 59, 59) }],
    ['tomorrow', { endAt: at(2025, 3, 2, 23, 59, 59) }],
    ['week: 1 March gives 8 March 23:59:59.000', { endAt: at(2025, 3, 8, 23, 59, 59) }],
  ])('%s', (name, expected) => {
    expect(dateChipFields(name.split(':')[0], NOW)).toEqual(expected)
  })
})

describe('the draft body', () => {
  it('fills the defaults and takes only the collection fields from the extras', () => {
    const work = { id: 0, dueAt: null, endAt: null, remindAt: null, sortNo: 0, pinned: 1, done: 0, repeatMask: 0 }
    expect(draftBody(work, 'T', 'C', { listId: 3, type: 1, memberId: 9, shared: 1, tagIds: [1, 'x', 2] }, NOW)).toEqual(
      {
        type: 2,
        title: 'T',
        content: 'C',
        dueAt: NOW,
        endAt: null,
        remindAt: null,
        sortNo: 0,
        pinned: 1,
        done: 0,
        repeatMask: 0,
        listId: 3,
        tagIds: [1, 2],
      },
    )
  })

  it.each([
    [{ groupId: null }, { groupId: null }],
    [{ groupId: '1/../2' }, {}],
    [null, {}],
  ])('cleans extras %j', (extras, expected) => {
    expect(cleanExtras(extras)).toEqual(expected)
  })
})
