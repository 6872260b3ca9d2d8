import { describe, expect, it } from 'vitest'
import { quickAddDraft, quickAddFields } from './quickAdd.js'
import { endOfTodayAt } from '../core/dayRules.js'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const EOD = new Date(2026, 2, 10, 23, 59, 59).getTime()

describe('quick add', () => {
  // [case, text, extras, fields]
  it.each([
    ['a plain title', '买牛奶', undefined, { type: 2, title: '买牛奶', dueAt: NOW, endAt: EOD }],
    ['the text is trimmed', '  买牛奶 ', undefined, { type: 2, title: '买牛奶', dueAt: NOW, endAt: EOD }],
    ['a tag view adds its tag', 'x', { tagIds: [7] }, { type: 2, title: 'x', dueAt: NOW, endAt: EOD, tagIds: [7] }],
    ['a list view adds its list', 'x', { listId: 3 }, { type: 2, title: 'x', dueAt: NOW, endAt: EOD, listId: 3 }],
    ['an urgency view adds nothing', 'x', {}, { type: 2, title: 'x', dueAt: NOW, endAt: EOD }],
    [
      'extras never carry an id',
      'x',
      { id: 5, groupId: 2 },
      { type: 2, title: 'x', dueAt: NOW, endAt: EOD, groupId: 2 },
    ],
  ])('%s', (_name, text, extras, expected) => {
    expect(quickAddFields(text, { now: NOW, endOfToday: EOD, extras })).toEqual(expected)
  })

  it.each([[''], ['   '], ['\t\n'], [null]])('sends nothing for %j', (text) => {
    expect(quickAddFields(text, { now: NOW, endOfToday: EOD })).toBeNull()
  })

  it("is not born overdue when the view's clock is still on yesterday", () => {
    const afterMidnight = new Date(2026, 2, 11, 0, 0, 30).getTime()
    const fields = quickAddFields('x', { now: afterMidnight, endOfToday: EOD })
    expect(fields.endAt).toBe(endOfTodayAt(afterMidnight))
    expect(fields.endAt).toBeGreaterThan(fields.dueAt)
  })

  it('drafts a full unsaved item, untitled when the input is empty', () => {
    expect(quickAddDraft('  ', { now: NOW, endOfToday: EOD })).toEqual({
      id: 0,
      type: 2,
      memberId: 0,
      parentId: null,
      title: '',
      content: '',
      dueAt: NOW,
      endAt: EOD,
      remindAt: null,
      remindSent: 0,
      done: 0,
      color: null,
      pinned: 0,
      groupName: null,
      listId: null,
      groupId: null,
      repeatMask: 0,
      tagIds: null,
      sortNo: 0,
      shared: 0,
      ownerName: null,
      deleted: 0,
      createTime: NOW,
      updateTime: NOW,
    })
  })
})
