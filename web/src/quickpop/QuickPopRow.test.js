import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import QuickPopRow from './QuickPopRow.vue'
import { rowTimeLabel } from './quickPopLists.js'
import { HOUR, ROW_ITEM, ROW_NOW } from '../core/rowItem.fixture.js'

const NOW = ROW_NOW
const ITEM = ROW_ITEM

let wrapper
beforeEach(() => {
  wrapper = mount(QuickPopRow, { props: { item: ITEM, now: NOW } })
})
afterEach(() => wrapper.unmount())

const parts = () => ({
  classes: wrapper.classes(),
  check: wrapper.find('.qp-check').text(),
  dot: wrapper.find('.qp-dot').exists() ? wrapper.find('.qp-dot').classes() : null,
  star: wrapper.find('.qp-star').exists(),
  repeat: wrapper.find('.qp-repeat').exists(),
  title: [wrapper.find('.qp-title').text(), wrapper.find('.qp-title').attributes('style') ?? null],
  time: [wrapper.find('.qp-time').text(), wrapper.find('.qp-time').classes('overdue')],
})

describe('a tray popover row', () => {
  it('shows each of its parts', () => {
    expect(parts()).toEqual({
      classes: ['qp-row'],
      check: '',
      dot: ['qp-dot', 'u3'],
      star: true,
      repeat: true,
      title: ['周报', 'color: rgb(255, 0, 0);'],
      time: [rowTimeLabel(ITEM, NOW), false],
    })
  })

  // The popover draws its rows again for its own reasons; a row must still follow each change of its own.
  it.each([
    ['done', { item: { ...ITEM, done: 1 } }, { classes: ['qp-row', 'done'], check: '✓' }],
    [
      'overdue',
      { now: NOW + 2 * HOUR },
      { classes: ['qp-row', 'overdue'], time: [rowTimeLabel(ITEM, NOW + 2 * HOUR), true] },
    ],
    [
      'a day later',
      { now: NOW + 24 * HOUR },
      { classes: ['qp-row', 'overdue'], time: [rowTimeLabel(ITEM, NOW + 24 * HOUR), true] },
    ],
    ['being edited', { editing: true }, { classes: ['qp-row', 'editing'] }],
    [
      'less urgent, plain',
      { item: { ...ITEM, sortNo: 2, color: 'red', pinned: 0, repeatMask: 0 } },
      { dot: ['qp-dot', 'u2'], title: ['周报', null], star: false, repeat: false },
    ],
    ['renamed', { item: { ...ITEM, title: '' } }, { title: ['（无标题）', 'color: rgb(255, 0, 0);'] }],
  ])('follows a change: %s', async (_, props, changed) => {
    const before = parts()
    await wrapper.setProps(props)
    expect(parts()).toEqual({ ...before, ...changed })
  })
})
