import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import FloatTodoRow from './FloatTodoRow.vue'
import { timeLineText } from './panelLists.js'
import { HOUR, ROW_ITEM, ROW_NOW } from '../core/rowItem.fixture.js'

const NOW = ROW_NOW
const ITEM = ROW_ITEM

let wrapper
beforeEach(() => {
  wrapper = mount(FloatTodoRow, { props: { item: ITEM, now: NOW } })
})
afterEach(() => wrapper.unmount())

const parts = () => ({
  classes: wrapper.classes(),
  check: wrapper.find('.row-check').text(),
  dot: wrapper.find('.urgency-dot').exists() ? wrapper.find('.urgency-dot').classes() : null,
  star: wrapper.find('.row-star').exists(),
  repeat: wrapper.find('.row-repeat').exists(),
  title: [wrapper.find('.row-title').text(), wrapper.find('.row-title').attributes('style') ?? null],
  sub: wrapper.find('.row-sub').exists() ? wrapper.find('.row-sub').text() : null,
  time: wrapper.find('.row-time').text(),
})

describe('a float panel row', () => {
  it('shows each of its parts', () => {
    expect(parts()).toEqual({
      classes: ['float-row', 'todo-row'],
      check: '',
      dot: ['urgency-dot', 'u3'],
      star: true,
      repeat: true,
      title: ['周报', 'color: rgb(255, 0, 0);'],
      sub: '写完再发',
      time: timeLineText(ITEM, NOW),
    })
  })

  // The panel draws its rows again for its own reasons; a row must still follow each change of its own.
  it.each([
    [
      'done',
      { item: { ...ITEM, done: 1 } },
      { classes: ['float-row', 'todo-row', 'done'], check: '✓', time: '已完成' },
    ],
    [
      'overdue',
      { now: NOW + 2 * HOUR },
      { classes: ['float-row', 'todo-row', 'overdue'], time: timeLineText(ITEM, NOW + 2 * HOUR) },
    ],
    ['being edited', { editing: true }, { classes: ['float-row', 'todo-row', 'editing'] }],
    [
      'less urgent, plain',
      { item: { ...ITEM, sortNo: 2, color: '', pinned: 0, repeatMask: 0, content: '' } },
      { dot: ['urgency-dot', 'u2'], title: ['周报', null], star: false, repeat: false, sub: null },
    ],
    ['renamed', { item: { ...ITEM, title: '' } }, { title: ['（无标题）', 'color: rgb(255, 0, 0);'] }],
  ])('follows a change: %s', async (_, props, changed) => {
    const before = parts()
    await wrapper.setProps(props)
    expect(parts()).toEqual({ ...before, ...changed })
  })
})
