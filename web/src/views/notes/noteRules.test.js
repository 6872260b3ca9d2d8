import { describe, expect, it } from 'vitest'
import { groupChoiceOf, noteCardPreview, noteSaveFields } from './noteRules.js'

describe('noteCardPreview', () => {
  const a80 = 'a'.repeat(80)
  it.each([
    ['keeps exactly 80 characters whole', a80, a80],
    ['cuts 81 characters to 80 and an ellipsis', `${a80}b`, `${a80}…`],
    ['flattens Markdown before counting', `# 标题\n\n- [x] **${'字'.repeat(79)}**`, `标题 ${'字'.repeat(77)}…`],
    ['never splits an emoji at the cut', '😀'.repeat(81), `${'😀'.repeat(80)}…`],
    ['keeps 80 emoji whole', '😀'.repeat(80), '😀'.repeat(80)],
    ['gives an empty body for empty content', '', ''],
    ['gives an empty body for null content', null, ''],
  ])('%s', (_, content, preview) => {
    expect(noteCardPreview(content)).toBe(preview)
  })
})

describe('noteSaveFields', () => {
  it.each([
    [
      'a new note with nothing typed',
      { id: 0, title: '', content: '', groupChoice: '' },
      { type: 1, title: '', content: '', groupId: 0 },
    ],
    [
      'a new note trims the title but keeps the content as typed',
      { id: 0, title: '  周记 ', content: ' 正文\n', groupChoice: '7' },
      { type: 1, title: '周记', content: ' 正文\n', groupId: 7 },
    ],
    [
      'an edit moved to no group sends groupId 0',
      { id: 12, title: 'x', content: 'y', groupChoice: '' },
      { title: 'x', content: 'y', groupId: 0 },
    ],
    [
      'an edit into a group sends it as a number',
      { id: 12, title: 'x', content: 'y', groupChoice: '31' },
      { title: 'x', content: 'y', groupId: 31 },
    ],
  ])('%s', (_, editor, fields) => {
    expect(noteSaveFields(editor)).toEqual(fields)
  })
})

describe('groupChoiceOf', () => {
  it.each([
    [{ groupId: 5 }, '5'],
    [{ groupId: 0 }, ''],
    [{ groupId: null }, ''],
    [null, ''],
  ])('%j gives %j', (note, choice) => {
    expect(groupChoiceOf(note)).toBe(choice)
  })
})
