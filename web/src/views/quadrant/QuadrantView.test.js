import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { appState, upsertItem } from '../../core/store.js'
import QuadrantView from './QuadrantView.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  done: 0,
  pinned: 0,
  sortNo: 0,
  updateTime: id,
  ...fields,
})

let wrapper
beforeEach(() => startPageTest({ now: NOW }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

const entries = (key) =>
  wrapper.findAll(`[data-quadrant="${key}"] .entry`).map((e) => Number(e.attributes('data-item-id')))

it('places open top-level to-dos and opens the detail on a click', async () => {
  for (const item of [
    todo(1, { sortNo: 3, endAt: NOW - 3600000, title: 'late' }),
    todo(2, { sortNo: 2, pinned: 1 }),
    todo(3, { sortNo: 1, dueAt: NOW + 3600000 }),
    todo(4),
    todo(5, { done: 1 }),
    todo(6, { parentId: 1 }),
    { id: 7, type: 3, title: 'schedule', dueAt: NOW },
  ])
    upsertItem(item)
  wrapper = mount(QuadrantView)
  expect([entries('q1'), entries('q2'), entries('q3'), entries('q4')]).toEqual([[1], [2], [3], [4]])
  const late = wrapper.find('[data-item-id="1"]')
  expect(late.find('.dot').attributes('title')).toBe('已过期')
  expect(late.find('.due').classes()).toContain('overdue')
  expect(wrapper.find('[data-item-id="2"] .entry-title').text()).toBe('★t2')
  expect(wrapper.find('[data-item-id="3"] .due').exists()).toBe(false)
  expect(wrapper.find('[data-quadrant="q1"] .count').text()).toBe('1')
  await wrapper.find('[data-item-id="3"]').trigger('click')
  expect(appState.detailId).toBe(3)
  expect(wrapper.text()).not.toContain('还没有待办')
})

it('moves a to-do into the urgent row when the day turns', async () => {
  upsertItem(todo(1, { sortNo: 2, endAt: new Date(2026, 2, 11, 12, 0).getTime() }))
  wrapper = mount(QuadrantView)
  expect(entries('q2')).toEqual([1])
  await vi.advanceTimersByTimeAsync(24 * 3600000)
  expect(entries('q1')).toEqual([1])
})

it('says so when there is no open to-do', () => {
  upsertItem(todo(1, { done: 1 }))
  wrapper = mount(QuadrantView)
  expect(wrapper.findAll('.none')).toHaveLength(4)
  expect(wrapper.find('.empty').text()).toBe('还没有待办，去「待办」添加吧')
})
